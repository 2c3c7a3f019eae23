#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace keelfill {

// ISO 8601 internet date-times as the containing application writes expiries: "2025-02-03T09:05:07Z",
// "2025-02-03T09:05:07.250+01:00". Date with dashes, "T", time with colons, optional fractional seconds, then
// "Z" or an offset with a colon.
namespace InternetDateTime {

// Milliseconds since 1970-01-01 00:00:00 UTC (fractions below a millisecond cut off), or nothing.
std::optional<std::int64_t> parse(std::string_view text);

} // namespace InternetDateTime

} // namespace keelfill
