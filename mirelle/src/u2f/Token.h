#pragma once

// The software U2F token's two operations. They keep no state: the caller stores the signing key and the
// counter, and decides about user presence.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "u2f/AuthenticateMessages.h"
#include "u2f/Error.h"
#include "u2f/RegisterMessages.h"
#include "u2f/SigningKey.h"

namespace mirelle::u2f::client::token {

struct Registered {
    proto::raw_message::RegisterResponse response;
    SigningKey key;
};

// Makes a new P-256 credential and its attestation signature (RFC 6979 nonce) with the attestation key (DER
// PKCS#8, P-256). The certificate bytes are copied into the response unexamined.
error::Result<Registered> register_(const proto::raw_message::RegisterRequest& request,
                                    std::span<const std::uint8_t> attestationCertificate,
                                    std::span<const std::uint8_t> attestationPrivateKey);

// Signs an authentication. Control 0x07 and 0x03 without presence answer 0x6985, an unknown control 0x6D00, and
// a key whose handle was not made for the request's application 0x6A80. The request's own key handle is not
// looked at: the caller chose the key.
error::Result<proto::raw_message::AuthenticateResponse> sign(const proto::raw_message::AuthenticateRequest& request,
                                                             const SigningKey& key, std::uint32_t counter,
                                                             bool userPresence);

// base32 (upper case, no padding) of application then challenge: 103 characters.
std::string make_key_handle(std::span<const std::uint8_t, 32> application, std::span<const std::uint8_t, 32> challenge);

// True when the key handle is one this token makes for this application. A key signs only for the application it
// was registered for, so a page cannot have another site's key sign for it.
bool key_handle_names_application(std::string_view keyHandle, std::span<const std::uint8_t, 32> application);

} // namespace mirelle::u2f::client::token
