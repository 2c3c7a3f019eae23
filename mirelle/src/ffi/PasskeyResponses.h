#pragma once

// The objects behind the passkey handles of mirelle.h. They live in the global namespace because the C header
// declares them there.

#include <cstdint>
#include <string>
#include <vector>

#include "mirelle.h"
#include "mirelle/util/SecureBytes.h"

struct AuthenticatorCreationResponse {
    mirelle::SecureString privateKey; // the private-key text: a secret, wiped when the object goes
    std::vector<std::uint8_t> attestationObject;
};

struct AuthenticatorRequestResponse {
    std::vector<std::uint8_t> authData;  // 37 bytes on success, empty on failure
    std::vector<std::uint8_t> signature; // empty on failure
    std::string errorMessage;            // empty on success
    bool success = false;
};
