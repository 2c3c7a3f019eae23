#pragma once

// UTF-8 at the edges: bytes from files, the cipher library and servers become text only through these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keelfill::utf8 {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequence. An empty input is valid.
bool isValid(std::string_view bytes) noexcept;
bool isValid(std::span<const std::uint8_t> bytes) noexcept;

// The bytes as text, or nothing when they are not well-formed UTF-8. A byte-order mark is kept as it is.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes);
std::optional<std::string> decode(std::string_view bytes);

// The bytes as text with every ill-formed sequence replaced by U+FFFD, one per maximal subpart as Unicode
// recommends (for texts that are only shown or traced, such as a server's answer).
std::string decodeLossy(std::string_view bytes);

// Appends the UTF-8 form of a code point to a text (a std::string, a SecretString); surrogates and values above
// U+10FFFF append U+FFFD.
template <class Text> void append(Text& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The length of the well-formed sequence that starts at offset (1 to 4 bytes), or 0 when it is ill-formed or cut
// short. offset must be below text.size().
std::size_t sequenceLength(std::string_view text, std::size_t offset) noexcept;

// Reads the code point that starts at offset and advances offset past it. An ill-formed sequence reads as U+FFFD
// and advances by one byte. offset must be below text.size().
char32_t next(std::string_view text, std::size_t& offset) noexcept;

} // namespace keelfill::utf8
