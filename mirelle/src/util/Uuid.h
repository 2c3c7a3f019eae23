#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mirelle {

using UuidBytes = std::array<std::uint8_t, 16>;

// Reads a UUID text in any of its usual forms: 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces,
// or that form after "urn:uuid:" (the prefix in any case). Digits in either case. The bytes come out in the order
// the text writes them.
std::optional<UuidBytes> parseUuid(std::string_view text) noexcept;

} // namespace mirelle
