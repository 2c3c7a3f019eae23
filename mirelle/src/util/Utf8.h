#pragma once

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirelle {

// The offset of the first byte that does not start a well-formed sequence; nothing for valid UTF-8.
std::optional<std::size_t> firstUtf8Error(std::string_view text) noexcept;

// The text with every ill-formed part replaced by U+FFFD, one replacement per maximal ill-formed subpart.
std::string utf8Lossy(std::string_view bytes);

} // namespace mirelle
