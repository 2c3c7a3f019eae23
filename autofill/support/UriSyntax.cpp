/*
 * Character-class tests and small parsers for URI syntax, all over single ASCII bytes. The
 * one-character predicates build up to hasOnly, which checks a whole component against the allowed
 * characters plus percent escapes. isScheme, isPort and splitAuthority check or cut individual
 * parts. splitAuthority returns views into its input, so the input must outlive the Authority it
 * gives back.
 */
#include "autofill/support/UriSyntax.h"

#include "autofill/support/Hex.h"

namespace keelfill::uri {

bool isAlpha(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) noexcept {
    return hex::digitValue(c) >= 0;
}

bool isUnreserved(char c) noexcept {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) noexcept {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool hasOnly(std::string_view text, std::string_view extra) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos)
            continue;
        // A "%" counts only with two hexadecimal digits after it, and those are then skipped:
        // "a%2Fb" passes, but "a%2" does not.
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

bool isScheme(std::string_view name) noexcept {
    if (name.empty() || !isAlpha(name.front()))
        return false;
    for (const char c : name)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

bool isPort(std::string_view text) noexcept {
    for (const char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

std::optional<Authority> splitAuthority(std::string_view authority) noexcept {
    Authority out;
    // The last "@" ends the user info, so "a@b@host" gives user info "a@b" and host "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        out.userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    // A bracketed host keeps its own colons; only a ":" right after "]" starts the port.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        out.ipLiteral = true;
        out.host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            out.port = after.substr(1);
        }
    } else {
        // Otherwise the first ":" separates host from port. With no colon, substr up to npos takes
        // the whole text as the host.
        const auto colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            out.port = authority.substr(colon + 1);
    }
    return out;
}

} // namespace keelfill::uri
