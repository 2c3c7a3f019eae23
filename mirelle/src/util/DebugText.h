#pragma once

#include <string>
#include <string_view>

namespace mirelle {

// Writes text the way the library's debug texts quote a carried text: in double quotes, with the quote, the
// backslash and control characters escaped.
std::string debugQuote(std::string_view text);

} // namespace mirelle
