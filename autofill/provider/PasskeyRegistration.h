#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "autofill/support/SecretBytes.h"
#include "platform/authentication_services/CredentialTypes.h"

namespace keelfill {

// Creates a passkey through the library: a fresh credential id, the key pair and a "none" attestation object.
namespace PasskeyRegistration {

// The AAGUID of this authenticator model, written into every passkey it creates.
inline constexpr std::string_view aaguid = "BC9E1988-3E7D-4557-8854-7117B0AA2E70";

struct Created {
    Bytes credentialId;           // the 16 bytes of a random UUID
    std::string credentialIdText; // the same UUID, canonical upper-case text
    SecretString privateKey;      // the library's private-key text, to be stored with the entry
    Bytes attestationObject;
};

// Nothing when the library creates nothing (no supported algorithm, a refused request, an empty key). An empty
// algorithm list means ES256. The flags claim user verification only when userVerified is true.
std::optional<Created> create(std::string_view relyingParty,
                              std::span<const platform::CoseAlgorithmIdentifier> supportedAlgorithms,
                              bool userVerified);

} // namespace PasskeyRegistration

} // namespace keelfill
