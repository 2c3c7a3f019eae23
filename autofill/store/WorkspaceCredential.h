#pragma once

#include <optional>
#include <string>
#include <vector>

#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// One workspace's credential from "credentials.wksp". Every member is optional text; the token and the key wipe
// themselves.
struct WorkspaceCredential {
    std::optional<std::string> id; // the AutofillSpace id
    std::optional<std::string> kind;
    std::optional<std::string> url;
    std::optional<SecretString> accessToken;
    std::optional<std::string> expiresAtUtc;
    std::optional<std::string> tokenSlot;
    std::optional<std::string> tokenEndpoint;
    std::optional<std::string> clientId;
    std::optional<std::string> apiBase;
    std::optional<SecretString> workspaceKey; // standard base64
    std::optional<std::string> userName;
    std::optional<std::string> userId;

    // Everything but exactly "zorvex" (also no kind at all) is a cloud workspace.
    bool isCloud() const { return !(kind && *kind == "zorvex"); }
    // The workspace key, decoded as strict standard base64 (pads required); nothing when absent, empty or not that.
    std::optional<SecretBytes> workspaceKeyData() const;
};

KEELFILL_JSON_FIELDS(WorkspaceCredential, id, kind, url, accessToken, expiresAtUtc, tokenSlot, tokenEndpoint, clientId,
                     apiBase, workspaceKey, userName, userId)

struct WorkspaceCredentials {
    std::optional<std::vector<WorkspaceCredential>> workspaces;
};

KEELFILL_JSON_FIELDS(WorkspaceCredentials, workspaces)

} // namespace keelfill
