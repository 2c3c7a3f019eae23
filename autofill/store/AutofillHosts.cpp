#include "autofill/store/AutofillHosts.h"

#include "autofill/support/DartUri.h"
#include "autofill/support/Text.h"

namespace keelfill::AutofillHosts {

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

// The characters an address may hold as they stand (RFC 3986); anything else (blanks, controls, quotes, braces,
// non-ASCII) makes the text no address. "%" must start an escape.
bool isAddressText(std::string_view text) {
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAlpha(c) || isDigit(c) || allowed.find(c) != std::string_view::npos)
            continue;
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The host component of an absolute address with an authority, percent-decoded; nothing otherwise.
std::optional<std::string> hostOf(std::string_view address) {
    if (!isAddressText(address))
        return std::nullopt;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(address[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = address[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    auto rest = address.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else {
        const auto portColon = authority.find(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos)
            port = authority.substr(portColon + 1);
        if (host.find_first_of("[]") != std::string_view::npos)
            return std::nullopt;
    }
    for (const char c : port)
        if (!isDigit(c))
            return std::nullopt;
    if (host.empty())
        return std::nullopt;
    return DartUri::decodeComponent(host);
}

} // namespace

std::optional<std::string> fromUrl(std::optional<std::string_view> url) {
    if (!url)
        return std::nullopt;
    const auto trimmed = text::trimWhitespace(*url);
    if (trimmed.empty())
        return std::nullopt;
    if (text::hasPrefix(text::lower(trimmed), "otpauth:"))
        return std::nullopt;
    std::string address(trimmed);
    if (address.find("://") == std::string::npos)
        address.insert(0, "https://");
    const auto host = hostOf(address);
    if (!host)
        return std::nullopt;
    std::string lowered = text::lower(*host);
    if (lowered.ends_with('.'))
        lowered.pop_back();
    if (lowered.find('.') == std::string::npos)
        return std::nullopt;
    return lowered;
}

} // namespace keelfill::AutofillHosts
