/*
 * Computes the code of one moving factor and compares codes, the step that HOTP and TOTP contexts
 * share.
 */
#include "oath/OneTimeCode.h"

#include <array>
#include <stdexcept>

#include <openssl/crypto.h>

namespace mirelle::oath {

std::string codeFor(const MacHashKey& key, std::uint64_t factor, std::size_t digits) {
    if (!digitsSupported(digits))
        throw std::logic_error("unsupported digit count");
    std::array<std::uint8_t, 8> message{};
    // Big-endian: i = 0 takes bits 56 to 63, so factor 1 gives seven zero bytes and then 0x01.
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(factor >> (56 - 8 * i));
    const HmacShaResult mac = key.sign(message);
    const auto h = mac.bytes();
    // The offset is 0 to 15, so offset + 3 is at most 18 and stays inside even a 20-byte SHA-1
    // digest.
    const std::size_t offset = h[h.size() - 1] & 0x0F;
    const std::uint32_t value = (static_cast<std::uint32_t>(h[offset] & 0x7F) << 24) |
                                (static_cast<std::uint32_t>(h[offset + 1]) << 16) |
                                (static_cast<std::uint32_t>(h[offset + 2]) << 8) | h[offset + 3];
    std::uint32_t modulus = 1;
    for (std::size_t i = 0; i < digits; ++i)
        modulus *= 10;
    std::uint32_t rest = value % modulus;
    std::string code(digits, '0');
    // Digits are written from the right and the loop stops once rest is 0, so 42 with 6 digits
    // leaves "000042".
    for (std::size_t i = digits; i > 0 && rest > 0; --i, rest /= 10)
        code[i - 1] = static_cast<char>('0' + rest % 10);
    return code;
}

bool sameCode(std::string_view expected, std::string_view given) {
    return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

} // namespace mirelle::oath
