/*
 * Writes bytes as two hexadecimal digits each and reads the value of a single digit.
 */
#include "autofill/support/Hex.h"

namespace keelfill::hex {

std::string encode(std::span<const std::uint8_t> bytes, Case letterCase) {
    const char* digits = letterCase == Case::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // High nibble first, so byte 0x3F gives "3f", or "3F" in upper case.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

int digitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any other character, signs and spaces included, gives -1.
    return -1;
}

} // namespace keelfill::hex
