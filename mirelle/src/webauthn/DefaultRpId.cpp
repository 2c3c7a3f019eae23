/*
 * Derives a relying-party id from an origin string by checking its characters against URI
 * character classes rather than using a full URI parser. get_default_rp_id first makes sure every
 * character is allowed and every percent escape is complete. It then takes either the authority
 * after a valid scheme and "://", or the whole text as a bare authority, and passes that to
 * hostOf. hostOf drops user information, splits off a numeric port and checks the host as a
 * bracketed literal or a plain name. When any step fails, the input comes back as it was.
 */
#include "webauthn/DefaultRpId.h"

#include <optional>

namespace mirelle::webauthn {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

// Characters of the given class, with percent-encoded octets allowed.
template <class Allowed> bool onlyOf(std::string_view text, Allowed allowed) {
    // A '%' needs two hex digits after it. "a%4" fails because i + 2 (3) is not below the size
    // (3), while "a%41" passes and the loop skips both digits. Empty text passes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

// A letter followed by letters, digits, '+', '-' or '.': "git+ssh" passes, while "1http" and empty
// text do not.
bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text[0]))
        return false;
    for (const char c : text)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The host of a well-formed authority (host [":" port], after [userinfo "@"] when allowed), or nothing. The user
// information ends at the last "@".
std::optional<std::string_view> hostOf(std::string_view authority, bool allowUserinfo) {
    if (authority.empty())
        return std::nullopt;
    std::string_view rest = authority;
    // rfind means an "@" inside the user information, as in "a@b@host", still leaves "host". A
    // bare authority that contains any "@" is refused.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        if (!allowUserinfo)
            return std::nullopt;
        rest = rest.substr(at + 1);
    }
    std::string_view host, port;
    // A bracketed literal keeps its brackets in the result: "[::1]:80" gives "[::1]".
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, close + 1);
        const std::string_view literal = rest.substr(1, close - 1);
        // "[]" is refused because the text between the brackets is empty.
        if (literal.empty() ||
            !onlyOf(literal, [](char c) { return isHex(c) || c == ':' || c == '.' || isUnreserved(c); }))
            return std::nullopt;
        const std::string_view after = rest.substr(close + 1);
        // Only a ":" port may follow the closing bracket, so "[::1]x" is refused.
        if (!after.empty()) {
            if (after[0] != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // The first colon ends the host. In "h:1:2" the port becomes "1:2", which the digit check
        // below refuses.
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos)
            port = rest.substr(colon + 1);
        if (!onlyOf(host, [](char c) { return isUnreserved(c) || isSubDelim(c); }))
            return std::nullopt;
    }
    // The port may be empty: "host:" passes and gives "host".
    for (const char c : port)
        if (!isDigit(c))
            return std::nullopt;
    // Refuses authorities with no host, such as ":443" or "user@".
    if (host.empty())
        return std::nullopt;
    return host;
}

// '%' is not in this set because onlyOf handles escapes itself. Text with a space or any other
// character outside the set returns unchanged.
bool isUriChar(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '/' || c == '?' || c == '#' || c == '[' || c == ']' ||
           c == '@';
}

} // namespace

std::string get_default_rp_id(std::string_view origin) {
    if (!onlyOf(origin, isUriChar))
        return std::string(origin);
    // Only the first "://" counts, and the text before it must be a scheme.
    const auto schemeEnd = origin.find("://");
    std::optional<std::string_view> host;
    if (schemeEnd != std::string_view::npos) {
        if (!isScheme(origin.substr(0, schemeEnd)))
            return std::string(origin);
        std::string_view authority = origin.substr(schemeEnd + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        host = hostOf(authority, true);
    } else {
        // "host:8443" gives "host". "host/path" is refused because '/' is not allowed in a plain
        // host, so the text comes back whole.
        host = hostOf(origin, false); // a bare authority, or nothing we read
    }
    return std::string(host ? *host : origin);
}

} // namespace mirelle::webauthn
