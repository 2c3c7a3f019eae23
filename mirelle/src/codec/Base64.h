#pragma once

// Base64 in the two alphabets the library speaks. Encoders write with or without "=" padding; decoders take the
// padding as optional and ignore non-zero bits left over in the last character, because the texts we read come
// from several writers that disagree on both. Whitespace is never skipped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle/util/SecureBytes.h"

namespace mirelle::codec {

enum class Base64Alphabet : std::uint8_t {
    Standard, // "+" and "/"
    UrlSafe,  // "-" and "_"
};

enum class Base64Padding : bool { Omit = false, Write = true };

// Why a text is not base64. The message names the position, never the character found there, because these
// texts can be keys.
class Base64Error {
public:
    enum class Kind : std::uint8_t {
        InvalidSymbol, // a character outside the alphabet (or "=" before the end)
        InvalidLength, // one character left over after the last group of four
        InvalidPadding // "=" in a number or place that does not match the data length
    };

    Base64Error(Kind kind, std::size_t offset) noexcept : kind_(kind), offset_(offset) {}

    Kind kind() const noexcept { return kind_; }
    std::size_t offset() const noexcept { return offset_; }

    // "Invalid symbol at offset 3", "Invalid input length", "Invalid padding".
    std::string message() const;
    // The diagnostic form used inside the library's debug texts, e.g. InvalidSymbol { offset: 3 }.
    std::string debugText() const;

    friend bool operator==(const Base64Error&, const Base64Error&) = default;

private:
    Kind kind_;
    std::size_t offset_;
};

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding);
// The same, for texts that carry a secret (a private-key text, say).
SecureString base64EncodeSecure(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding);

std::expected<std::vector<std::uint8_t>, Base64Error> base64Decode(std::string_view text, Base64Alphabet alphabet);
std::expected<SecureBytes, Base64Error> base64DecodeSecure(std::string_view text, Base64Alphabet alphabet);

// Key texts come in either alphabet: the standard one is tried first, then the URL-safe one, whose error is the
// one reported when both fail.
std::expected<SecureBytes, Base64Error> base64DecodeEitherSecure(std::string_view text);

} // namespace mirelle::codec
