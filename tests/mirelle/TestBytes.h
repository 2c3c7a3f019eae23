#pragma once

// Small helpers for the library's byte-layout tests: hex and base64 in and out, and bytes put together.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codec/Base64.h"
#include "codec/Hex.h"

namespace mirelle::test {

// Hex text to bytes; spaces are allowed between digits for readability.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::string digits;
    for (const char c : text)
        if (c != ' ' && c != '\n')
            digits.push_back(c);
    auto bytes = codec::hexDecode(digits);
    if (!bytes)
        throw std::invalid_argument("bad hex in test: " + std::string(text));
    return *bytes;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) {
    return codec::hexEncode(bytes);
}

// Any other contiguous bytes: arrays, self-wiping buffers.
template <class Bytes>
requires(!std::same_as<Bytes, std::vector<std::uint8_t>>) std::string toHex(const Bytes& bytes) {
    return codec::hexEncode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// Base64 as the library writes it: standard with padding, or URL-safe without.
inline std::string standardBase64(const std::vector<std::uint8_t>& bytes) {
    return codec::base64Encode(bytes, codec::Base64Alphabet::Standard, codec::Base64Padding::Write);
}

inline std::string urlBase64(const std::vector<std::uint8_t>& bytes) {
    return codec::base64Encode(bytes, codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
}

// URL-safe base64 to bytes, padding optional; the other alphabet is refused. The text may be key material the
// library wrote, so a failure does not show it.
inline std::vector<std::uint8_t> fromUrlBase64(std::string_view text) {
    auto bytes = codec::base64Decode(text, codec::Base64Alphabet::UrlSafe);
    if (!bytes)
        throw std::invalid_argument("bad base64 in test");
    return *bytes;
}

inline std::vector<std::uint8_t> textBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A DER element: the tag byte, the definite length (short form, or long form of one or two bytes), the content.
inline std::vector<std::uint8_t> derElement(std::uint8_t tag, const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> out{tag};
    const std::size_t n = content.size();
    if (n < 0x80)
        out.push_back(static_cast<std::uint8_t>(n));
    else if (n < 0x100)
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    else
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline std::vector<std::uint8_t> repeat(std::uint8_t byte, std::size_t count) {
    return std::vector<std::uint8_t>(count, byte);
}

} // namespace mirelle::test
