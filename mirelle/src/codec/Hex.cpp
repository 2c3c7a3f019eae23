/*
 * Converts bytes to lower-case hex and back. Digits of either case are read, and the first bad
 * character, or an odd digit count, is reported as a HexError.
 */
#include "codec/Hex.h"

#include <fmt/format.h>

namespace mirelle::codec {

int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only InvalidCharacter puts its offset into the message.
std::string HexError::message() const {
    if (kind_ == Kind::OddLength)
        return "Odd number of digits";
    return fmt::format("Invalid character at offset {}", offset_);
}

std::string hexEncode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, HexError> hexDecode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    // Pairs are decoded left to right, so a bad digit in an early pair is reported before an odd
    // length is noticed.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hexDigitValue(text[i]);
        if (hi < 0)
            return std::unexpected(HexError(HexError::Kind::InvalidCharacter, i));
        const int lo = hexDigitValue(text[i + 1]);
        if (lo < 0)
            return std::unexpected(HexError(HexError::Kind::InvalidCharacter, i + 1));
        out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    // For odd lengths a bad final character takes precedence: "abz" reports InvalidCharacter at 2,
    // while "abc" reports OddLength with offset 3.
    if (text.size() % 2 != 0) {
        if (hexDigitValue(text.back()) < 0)
            return std::unexpected(HexError(HexError::Kind::InvalidCharacter, text.size() - 1));
        return std::unexpected(HexError(HexError::Kind::OddLength, text.size()));
    }
    return out;
}

} // namespace mirelle::codec
