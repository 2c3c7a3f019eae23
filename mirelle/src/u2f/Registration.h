#pragma once

// The relying party's side of U2F, second half: checking a client's register and sign answers. The application
// identifier is the one the client wrote into the client data's "origin"; comparing it, the challenge and the
// counter with what the relying party issued and stored is the caller's part.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "u2f/Error.h"
#include "u2f/WebMessage.h"

namespace mirelle::u2f::server {

// What a relying party stores of a checked registration.
struct Registration {
    std::string version;                            // "U2F_V2"
    std::string app_id;                             // the client data's "origin"
    std::string key_handle;                         // from the raw register response
    std::array<std::uint8_t, 65> user_public_key{}; // uncompressed P-256 point
    std::vector<std::uint8_t> attestation_certificate;

    // The entry that names this key in later requests (no transports).
    proto::web_message::RegisteredKey get_registered_key() const;

    friend bool operator==(const Registration&, const Registration&) = default;
};

// Checks the answer: version "U2F_V2", the raw register response inside "registrationData", readable client data,
// an attestation certificate with a P-256 key, and its signature over the registration.
error::Result<Registration> get_registration(const proto::web_message::U2fRegisterResponse& response);

// What a checked sign answer says.
struct SignatureCheck {
    bool user_presence = false; // bit 0 of the signed flags byte
    std::uint32_t counter = 0;  // the token's signature counter, for the caller to compare with the stored one
};

// Checks the answer's signature with the stored public key (SEC1 P-256 point, as Registration keeps it).
error::Result<SignatureCheck> validate_signature(const proto::web_message::U2fSignResponse& response,
                                                 std::span<const std::uint8_t> publicKey);

} // namespace mirelle::u2f::server
