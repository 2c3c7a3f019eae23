/*
 * Builds raw register and authenticate requests whose 32-byte challenge and application fields are
 * each one repeated byte, so tests can write expected signed bytes as runs of that byte. Register
 * defaults to challenge 0xC1 and application 0xA1, while authenticate always uses challenge 0xC2
 * with the application byte given.
 */
#pragma once

// The register and authenticate requests the token tests send: challenge and application filled with one byte each.

#include <array>
#include <cstdint>
#include <string>

#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"

namespace mirelle::test {

inline std::array<std::uint8_t, 32> filled32(std::uint8_t byte) {
    std::array<std::uint8_t, 32> out;
    out.fill(byte);
    return out;
}

inline u2f::proto::raw_message::RegisterRequest registerRequest(std::uint8_t challengeByte = 0xC1,
                                                                std::uint8_t applicationByte = 0xA1) {
    return {filled32(challengeByte), filled32(applicationByte)};
}

inline u2f::proto::raw_message::AuthenticateRequest
authenticateRequest(std::uint8_t control, const std::string& keyHandle, std::uint8_t applicationByte = 0xA1) {
    u2f::proto::raw_message::AuthenticateRequest request;
    request.control = control;
    request.challenge = filled32(0xC2);
    request.application = filled32(applicationByte);
    // The length is kept in one byte, which the tests' 103-character handles fit.
    request.key_handle_length = static_cast<std::uint8_t>(keyHandle.size());
    request.key_handle.assign(keyHandle.begin(), keyHandle.end());
    return request;
}

} // namespace mirelle::test
