#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "autofill/store/PasskeyRecord.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Signs a passkey assertion with a stored private key through the library.
namespace PasskeyAssertion {

struct Signed {
    Bytes authenticatorData;
    Bytes signature;
};

struct Failure {
    enum class Kind { signingFailed, noPrivateKey };
    Kind kind = Kind::noPrivateKey;
    std::string detail{}; // signingFailed: what the library said

    // The user text.
    std::string message() const;
    // The value as a trace shows it: noPrivateKey, or signingFailed("<detail>").
    std::string debugDescription() const;
};

// 0x1D with user verification, else 0x19: user present, backup eligible and backed up always.
std::uint8_t flags(bool userVerified);

// Opens the stored key (a sealed envelope unless the record says it is decrypted; the stored text itself when the
// envelope does not open), wraps a bare key into the library's private-key record, and signs the authenticator
// data for the relying party followed by the client data hash.
std::expected<Signed, Failure> sign(const PasskeyRecord& record, std::string_view relyingParty,
                                    std::span<const std::uint8_t> clientDataHash, bool userVerified);

} // namespace PasskeyAssertion

} // namespace keelfill
