/*
 * Makes version 4 UUIDs from OpenSSL's random source, giving nothing when RAND_bytes fails, and
 * writes any 16 bytes as upper-case hexadecimal grouped 8-4-4-4-12.
 */
#include "autofill/support/Uuid.h"

#include <openssl/rand.h>

#include "autofill/support/Hex.h"

namespace keelfill::uuid {

std::optional<Bytes> random() {
    Bytes bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return std::nullopt;
    // The high nibble of byte 6 becomes 4, the version; the top two bits of byte 8 become 10, the
    // variant.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return bytes;
}

std::string text(std::span<const std::uint8_t, 16> bytes) {
    const std::string digits = hex::encode(bytes, hex::Case::upper);
    // The 32 digits are cut at offsets 8, 12, 16 and 20.
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
}

std::optional<std::string> randomText() {
    const auto bytes = random();
    if (!bytes)
        return std::nullopt;
    return text(*bytes);
}

} // namespace keelfill::uuid
