#pragma once

#include <string_view>

namespace keelfill {

// The single trace of Keelfill: each line goes to the system log (info level, the message private) and is
// appended to "extension.log" at the container root behind a UTC time stamp and a blank. The file starts afresh
// once it has grown past 32768 bytes. Never fails towards the caller; callable from any thread.
// Lines carry identifiers, counts and flags, never passwords, keys or tokens.
namespace ExtensionTrace {

inline constexpr std::string_view logCategory = "extension";
inline constexpr std::string_view fileName = "extension.log";
inline constexpr long long sizeLimit = 32768;

void Step(std::string_view message);

} // namespace ExtensionTrace

} // namespace keelfill
