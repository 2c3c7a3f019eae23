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

#include "mirelle/codec/Base64Error.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::codec {

enum class Base64Alphabet : std::uint8_t {
    Standard, // "+" and "/"
    UrlSafe,  // "-" and "_"
};

enum class Base64Padding : bool { Omit = false, Write = true };

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding);
// The same, for texts that carry a secret (a private-key text, say).
SecureString base64EncodeSecure(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding);

std::expected<std::vector<std::uint8_t>, Base64Error> base64Decode(std::string_view text, Base64Alphabet alphabet);
std::expected<SecureBytes, Base64Error> base64DecodeSecure(std::string_view text, Base64Alphabet alphabet);

// Key texts come in either alphabet: the standard one is tried first, then the URL-safe one, whose error is the
// one reported when both fail.
std::expected<SecureBytes, Base64Error> base64DecodeEitherSecure(std::string_view text);

} // namespace mirelle::codec
