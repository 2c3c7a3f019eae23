/*
 * Test helpers that convert between hex text and byte vectors and copy text into bytes.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirelle::test {

// Accepts either letter case. It throws std::invalid_argument on an odd length or a non-hex
// character; for example, "aF" gives 10·16 + 15 = 175.
inline std::vector<std::uint8_t> fromHex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw std::invalid_argument("not hex");
    };
    if (hex.size() % 2)
        throw std::invalid_argument("odd hex length");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return out;
}

// Writes two lower-case digits per element. The cast to uint8_t makes signed char elements map
// correctly; for example, 0xAF gives "af".
template <class Bytes> std::string toHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[static_cast<std::uint8_t>(b) >> 4]);
        out.push_back(digits[static_cast<std::uint8_t>(b) & 15]);
    }
    return out;
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    // Copies each character as one byte, without a terminator.
    return {text.begin(), text.end()};
}

} // namespace mirelle::test
