#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keelfill {

namespace AutofillHosts {

// The lower-case host of a web address ("https://" is assumed when the text names no scheme), without one final
// ".", or nothing: for one-time-password URIs, text that does not parse as an address, and hosts without a "."
// (single labels such as localhost). Blanks and tabs around the text are ignored; line breaks are not.
std::optional<std::string> fromUrl(std::optional<std::string_view> url);

} // namespace AutofillHosts

} // namespace keelfill
