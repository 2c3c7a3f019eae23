#pragma once

// Base32 of RFC 4648 as one-time-password secrets use it: no padding written, and on reading no padding
// expected, any length accepted and the trailing bits that do not fill a byte dropped.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "mirelle/util/SecureBytes.h"

namespace mirelle::codec {

enum class Base32Alphabet {
    upper, // "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"
    lower, // "abcdefghijklmnopqrstuvwxyz234567"
};

// The text is as secret as the bytes, so both sides live in wiping containers.
SecureString base32Encode(std::span<const std::uint8_t> bytes, Base32Alphabet alphabet = Base32Alphabet::upper);

// Absent when a character is outside the alphabet (padding and non-ASCII included).
std::optional<SecureBytes> base32Decode(std::string_view text, Base32Alphabet alphabet);

} // namespace mirelle::codec
