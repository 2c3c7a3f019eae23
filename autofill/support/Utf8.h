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

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF append U+FFFD.
void append(std::string& out, char32_t codePoint);

// Reads the code point that starts at offset and advances offset past it. An ill-formed sequence reads as U+FFFD
// and advances by one byte. offset must be below text.size().
char32_t next(std::string_view text, std::size_t& offset) noexcept;

} // namespace keelfill::utf8
