#pragma once

// The U2F raw authentication messages: the request a token gets (instruction 2) and the response it gives.

#include <array>
#include <cstdint>
#include <vector>

#include "u2f/Apdu.h"
#include "u2f/Error.h"

namespace mirelle::u2f::proto::raw_message {

// The control byte, carried in p1.
inline constexpr std::uint8_t kControlEnforcePresence = 0x03; // enforce user presence and sign
inline constexpr std::uint8_t kControlCheckOnly = 0x07;       // check the key handle only
inline constexpr std::uint8_t kControlDontEnforce = 0x08;     // sign without enforcing presence

struct AuthenticateRequest {
    std::uint8_t control = kControlEnforcePresence;
    std::array<std::uint8_t, 32> challenge{};
    std::array<std::uint8_t, 32> application{};
    std::uint8_t key_handle_length = 0;
    std::vector<std::uint8_t> key_handle;

    // Instruction 2, p1 one of the three control values, data of the challenge, the application and the key
    // handle after its length byte; the frame's stated data length is not consulted.
    static error::Result<AuthenticateRequest> from_apdu(apdu::Request frame);
    apdu::Request into_apdu() const;

    friend bool operator==(const AuthenticateRequest&, const AuthenticateRequest&) = default;
};

struct AuthenticateResponse {
    std::uint8_t user_presence = 0;
    std::uint32_t counter = 0;
    std::vector<std::uint8_t> signature; // DER ECDSA

    // A 0x9000 frame with the presence byte, the counter (4 bytes, big-endian) and the signature.
    static error::Result<AuthenticateResponse> from_apdu(apdu::Response frame);
    apdu::Response into_apdu() const;

    friend bool operator==(const AuthenticateResponse&, const AuthenticateResponse&) = default;
};

} // namespace mirelle::u2f::proto::raw_message
