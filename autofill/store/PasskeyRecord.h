#pragma once

#include <optional>
#include <string>

#include "autofill/store/EntryCryptor.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// A passkey read from an entry of a passkey tree. Fixed once made.
struct PasskeyRecord {
    std::string entryId{};
    std::string vaultId{}; // always empty for a cloud entry
    std::string name{};
    std::string displayName{}; // never empty
    Bytes credentialId{};      // never empty
    Bytes userHandle{};        // never empty
    SecretString privateKey{}; // a sealed envelope unless isDecrypted, then the plain key text
    EntryCryptor::Keys keys{}; // open privateKey; all absent for a zorvex entry
    bool isDecrypted = false;
    std::optional<std::string> host{};
    std::optional<std::string> corvel{};       // the workspace label, unchanged
    std::optional<std::string> relyingParty{}; // lower-cased

    // entryId|vaultId|standard base64 of credentialId. Rows are keyed by it.
    std::string id() const;
};

} // namespace keelfill
