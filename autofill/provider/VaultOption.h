#pragma once

#include <string>
#include <vector>

#include "autofill/store/AutofillSpaces.h"

namespace keelfill {

// One row of a vault picker.
struct VaultOption {
    std::string id; // never empty
    std::string name;
    bool isPrivate = false;

    // "User vault" for the private vault, else the name; also the vault name that goes into a saved entry.
    std::string displayName() const { return isPrivate ? "User vault" : name; }
    bool operator==(const VaultOption&) const = default;
};

// One row of the folder picker.
struct FolderOption {
    std::string id; // never empty
    std::string name;
    std::string path;

    std::string label() const { return path.empty() ? name : path; }
    bool operator==(const FolderOption&) const = default;
};

// The option of a vault, with its name (empty when absent) and privacy.
VaultOption vaultOption(const AutofillVault& vault);
// Sorted stably by lower-cased name, by code points after canonical composition (no locale rules).
void sortByLowercasedName(std::vector<VaultOption>& options);

} // namespace keelfill
