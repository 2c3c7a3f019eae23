#pragma once

// Base64 (RFC 4648) as the projection uses it. Every decoder here is strict about what it reads: nothing is
// skipped (no white space, no line breaks) and a character outside the alphabet fails. What varies between
// callers is only which alphabet is read and whether the "=" pads may be missing; the bits left over in the last
// character are not checked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "autofill/support/SecretBytes.h"

namespace keelfill::base64 {

enum class Alphabet {
    standard,          // "+" and "/" only
    standardOrUrlSafe, // "-" and "_" read as "+" and "/" (field keys, passkey identifiers)
};

enum class Padding {
    required, // the length is a multiple of four, the last group padded with "="
    optional, // missing pads are completed first: a length that leaves 2 gets "==", 3 gets "=", 1 fails
};

struct Options {
    Alphabet alphabet = Alphabet::standard;
    Padding padding = Padding::required;
};

// Standard alphabet with "=" pads, no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// The decoded bytes, or nothing when the text is not base64 under the options. The empty text decodes to no bytes
// (callers that need content check for emptiness).
std::optional<Bytes> decode(std::string_view text, Options options = {});
// The same into a buffer that wipes itself: for keys.
std::optional<SecretBytes> decodeSecret(std::string_view text, Options options = {});

} // namespace keelfill::base64
