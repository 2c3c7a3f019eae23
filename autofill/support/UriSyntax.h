#pragma once

// The terms of the RFC 3986 grammar that the address readers share: character classes, the scheme name, the
// character check of a component and the split of an authority. Each reader keeps its own rules for what it
// accepts; these pieces only name the grammar's terms.

#include <optional>
#include <string_view>

namespace keelfill::uri {

bool isAlpha(char c) noexcept;
bool isDigit(char c) noexcept;
bool isHexDigit(char c) noexcept;
// ALPHA / DIGIT / "-" / "." / "_" / "~"
bool isUnreserved(char c) noexcept;
// "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / "," / ";" / "="
bool isSubDelim(char c) noexcept;

// The general delimiters: with them, hasOnly() accepts every character that a URI may hold as it stands.
inline constexpr std::string_view genDelims = ":/?#[]@";

// Every character is unreserved, a sub-delimiter or one of `extra`, and every "%" starts an escape of two
// hexadecimal digits. The empty text passes.
bool hasOnly(std::string_view text, std::string_view extra) noexcept;

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool isScheme(std::string_view name) noexcept;
// Nothing but ASCII digits (the empty text included).
bool isPort(std::string_view text) noexcept;

// An authority cut into its parts: the user information before the last "@", the host, and the port after the
// host's ":". An IP literal's host comes without its brackets.
struct Authority {
    std::optional<std::string_view> userInfo;
    std::string_view host;
    std::optional<std::string_view> port;
    bool ipLiteral = false;
};
// Nothing when a "[" opens the host without a "]", or something other than ":" follows the "]". The parts are
// not checked any further.
std::optional<Authority> splitAuthority(std::string_view authority) noexcept;

} // namespace keelfill::uri
