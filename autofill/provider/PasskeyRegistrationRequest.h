#pragma once

#include <string>
#include <vector>

#include "autofill/support/SecretBytes.h"
#include "platform/authentication_services/CredentialTypes.h"

namespace keelfill {

// The system's passkey registration request as the new-passkey form needs it.
struct PasskeyRegistrationRequest {
    std::string relyingParty; // as the system gave it, letter case kept
    std::string userName;
    std::string userHandle; // standard base64 with padding
    Bytes clientDataHash;
    std::vector<platform::CoseAlgorithmIdentifier> supportedAlgorithms; // the system's order
    platform::UserVerificationPreference userVerification;
};

} // namespace keelfill
