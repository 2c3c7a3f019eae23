#pragma once

// The bytes a U2F token signs. The token builds them from the raw request; the relying party rebuilds them from
// the client's answer, with the SHA-256 of the client data in place of the challenge and of the application
// identifier in place of the application.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace mirelle::u2f {

// 0x00, application, challenge, key handle, user public key.
std::vector<std::uint8_t> registrationSignedBytes(std::span<const std::uint8_t, 32> application,
                                                  std::span<const std::uint8_t, 32> challenge,
                                                  std::span<const std::uint8_t> keyHandle,
                                                  std::span<const std::uint8_t> userPublicKey);

// application, presence flags, the 4 counter bytes as they travel, challenge.
std::vector<std::uint8_t> authenticationSignedBytes(std::span<const std::uint8_t, 32> application,
                                                    std::uint8_t userPresence,
                                                    std::span<const std::uint8_t, 4> counterBytes,
                                                    std::span<const std::uint8_t, 32> challenge);

// The counter as a token writes it: big-endian.
std::array<std::uint8_t, 4> counterBytes(std::uint32_t counter);

} // namespace mirelle::u2f
