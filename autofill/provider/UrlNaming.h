#pragma once

#include <string>
#include <string_view>

namespace keelfill {

// A short, readable name for a new entry, proposed from the site it is for. Purely positional: there is no
// public-suffix list, so "accounts.example.co.uk" gives "co".
namespace UrlNaming {

// The second-to-last label of the host (after one leading "www." is dropped), the whole host when it has one
// label or that label is empty; "" when no host can be read. The text may come without a scheme.
std::string attractiveName(std::string_view text);

// The first character capitalised, the rest lower-cased (locale-independent mappings).
std::string capitalizedSentence(std::string_view text);

} // namespace UrlNaming

} // namespace keelfill
