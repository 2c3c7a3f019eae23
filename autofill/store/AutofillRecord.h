#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The flat credential record that the pickers show and fill, made by AutofillReader out of one password entry.
// A plain value: nothing in it refers back to its file.
struct AutofillRecord {
    std::string entryId{}; // empty when the entry had none; silent fill looks records up by it
    std::string vaultId{}; // a cloud entry's vault file name, a zorvex entry's "vaultId"
    std::string name{};
    std::optional<std::string> username{};  // account name, or a card or account number
    std::optional<SecretString> password{}; // absent for a password that only the server holds
    std::optional<std::string> host{};      // the entry's "url" text, unchanged
    std::optional<SecretString> totpUri{};  // otpauth URI; it carries the one-time-password secret
    std::optional<std::string> iconDomain{};
    std::optional<std::int64_t> type{};
    std::optional<std::int64_t> subtype{};
    std::optional<std::string> imageName{};
    std::string description{}; // detail, " - ", the workspace label or "Unknown workspace"
    std::string detail{};      // the account summary shown beside the name
    std::string workspace{};
    std::string vault{};
    bool isZorvex = false;
    bool requiresServer = false; // the password must be fetched from the workspace server first
    bool serverOtp = false;
    std::optional<std::string> resolveEntryId{};
    std::optional<std::string> sealedPassword{}; // sealed envelope, opened with the key the server returns

    // entryId|vaultId|name|host|username, absent parts empty, no escaping. Rows are keyed by it.
    std::string identity() const;
    // The length of identity(), without building it.
    std::size_t identityLength() const;
    // A 64-bit hash of identity() (FNV-1a over its bytes), without building it: equal identities hash equal.
    std::uint64_t identityHash() const;
    bool hasOneTimeCode() const { return totpUri.has_value() || serverOtp; }
};

} // namespace keelfill
