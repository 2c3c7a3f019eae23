#pragma once

// The computation both context kinds share: the code of one moving factor (a HOTP counter or a TOTP step), and
// the comparison of codes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "oath/MacHashKey.h"

namespace mirelle::oath {

// The code value is 31 bits, so 10^digits must fit in 32 bits and a code needs at least one digit.
constexpr std::size_t kMinDigits = 1;
constexpr std::size_t kMaxDigits = 9;

constexpr bool digitsSupported(std::uint64_t digits) {
    return digits >= kMinDigits && digits <= kMaxDigits;
}

// HMAC of the factor as 8 big-endian bytes, dynamic truncation, reduced to `digits` decimal digits with leading
// zeros kept. `digits` must be supported.
std::string codeFor(const MacHashKey& key, std::uint64_t factor, std::size_t digits);

// Equality in constant time for codes of one length, so a caller learns nothing from how long a refusal took.
bool sameCode(std::string_view expected, std::string_view given);

} // namespace mirelle::oath
