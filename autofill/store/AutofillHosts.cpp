#include "autofill/store/AutofillHosts.h"

#include "autofill/support/PercentCodec.h"
#include "autofill/support/Text.h"
#include "autofill/support/UriSyntax.h"

namespace keelfill::AutofillHosts {

namespace {

// The host component of an absolute address with an authority, percent-decoded; nothing otherwise. Any character
// that a URI may hold is accepted anywhere (blanks, controls, quotes, braces and non-ASCII make the text no
// address), and "%" must start an escape.
std::optional<std::string> hostOf(std::string_view address) {
    if (!uri::hasOnly(address, uri::genDelims))
        return std::nullopt;
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || !uri::isScheme(address.substr(0, colon)))
        return std::nullopt;
    auto rest = address.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    const auto authority = uri::splitAuthority(rest.substr(0, rest.find_first_of("/?#")));
    if (!authority)
        return std::nullopt;
    // Brackets belong around an IP literal only.
    if (!authority->ipLiteral && authority->host.find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    if (authority->port && !uri::isPort(*authority->port))
        return std::nullopt;
    if (authority->host.empty())
        return std::nullopt;
    return percent::decode(authority->host);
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
