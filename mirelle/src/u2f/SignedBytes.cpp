/*
 * Lays out the exact bytes a U2F signature covers. The software token that signs and the server
 * that verifies share these functions, so both build identical input from the same parts.
 */
#include "u2f/SignedBytes.h"

namespace mirelle::u2f {

std::vector<std::uint8_t> registrationSignedBytes(std::span<const std::uint8_t, 32> application,
                                                  std::span<const std::uint8_t, 32> challenge,
                                                  std::span<const std::uint8_t> keyHandle,
                                                  std::span<const std::uint8_t> userPublicKey) {
    std::vector<std::uint8_t> out;
    out.reserve(1 + 32 + 32 + keyHandle.size() + userPublicKey.size());
    // The leading zero is a fixed byte. With a 65-byte key the total is 130 bytes plus the key
    // handle's length.
    out.push_back(0x00);
    out.insert(out.end(), application.begin(), application.end());
    out.insert(out.end(), challenge.begin(), challenge.end());
    out.insert(out.end(), keyHandle.begin(), keyHandle.end());
    out.insert(out.end(), userPublicKey.begin(), userPublicKey.end());
    return out;
}

std::vector<std::uint8_t> authenticationSignedBytes(std::span<const std::uint8_t, 32> application,
                                                    std::uint8_t userPresence, std::span<const std::uint8_t, 4> counter,
                                                    std::span<const std::uint8_t, 32> challenge) {
    std::vector<std::uint8_t> out;
    // The result is always 69 bytes, since every part has a fixed size.
    out.reserve(32 + 1 + 4 + 32);
    out.insert(out.end(), application.begin(), application.end());
    out.push_back(userPresence);
    out.insert(out.end(), counter.begin(), counter.end());
    out.insert(out.end(), challenge.begin(), challenge.end());
    return out;
}

// The most significant byte comes first, so 258 gives 00 00 01 02.
std::array<std::uint8_t, 4> counterBytes(std::uint32_t counter) {
    return {static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
            static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
}

} // namespace mirelle::u2f
