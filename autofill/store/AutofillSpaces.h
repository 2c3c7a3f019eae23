#pragma once

#include <optional>
#include <string>
#include <vector>

#include "autofill/support/Json.h"

namespace keelfill {

// The model of "spaces.wksp": the workspaces the user belongs to, their vaults and folders. Every member optional.

struct AutofillFolder {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> path;
};

KEELFILL_JSON_FIELDS(AutofillFolder, id, name, path)

struct AutofillVault {
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::optional<bool> isPrivate;
    std::optional<bool> canAdd;
    std::optional<bool> isHighSecurity;
    std::optional<std::vector<AutofillFolder>> folders;

    // The user may add to it and it is not a high-security vault.
    bool takesPasskeys() const { return canAdd.value_or(false) && !isHighSecurity.value_or(false); }
};

KEELFILL_JSON_FIELDS(AutofillVault, name, id, isPrivate, canAdd, isHighSecurity, folders)

struct AutofillSpace {
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::optional<std::string> url;
    std::optional<std::string> userName;
    std::optional<std::string> userId;
    std::optional<std::vector<AutofillVault>> vaults;
};

KEELFILL_JSON_FIELDS(AutofillSpace, name, id, url, userName, userId, vaults)

struct AutofillSpaces {
    std::optional<std::vector<AutofillSpace>> business; // cloud workspaces
    std::optional<std::vector<AutofillSpace>> zorvex;   // self-hosted workspaces
};

KEELFILL_JSON_FIELDS(AutofillSpaces, business, zorvex)

} // namespace keelfill
