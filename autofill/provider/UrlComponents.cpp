#include "autofill/provider/UrlComponents.h"

#include "autofill/support/PercentCodec.h"
#include "autofill/support/UriSyntax.h"

namespace keelfill {

namespace {

// Inside the brackets of an IP literal: hexadecimal digits, ":" and "." (or the unreserved and sub-delimiter
// characters of a future form); no escapes.
bool isIpLiteral(std::string_view host) {
    for (const char c : host)
        if (!uri::isUnreserved(c) && !uri::isSubDelim(c) && c != ':')
            return false;
    return true;
}

// Unreserved, a delimiter of either kind, or the "%" of an escape: what a URI holds as it stands.
bool mayStandInUri(char32_t c) {
    if (c >= 0x80)
        return false;
    const auto ascii = static_cast<char>(c);
    return uri::isUnreserved(ascii) || uri::isSubDelim(ascii) || uri::genDelims.find(ascii) != std::string_view::npos ||
           ascii == '%';
}

std::string decodedOr(std::string_view text) {
    auto decoded = percent::decode(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

} // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    UrlComponents out;
    auto rest = text;

    // scheme ":" when what precedes the first ":" (before any "/", "?" or "#") is a scheme name.
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos && colon < rest.find_first_of("/?#")) {
        const auto name = rest.substr(0, colon);
        if (!uri::isScheme(name))
            return std::nullopt;
        out.scheme = std::string(name);
        rest.remove_prefix(colon + 1);
    }

    // The fragment after the first "#", then the query after the first "?" of what is left.
    const auto cutTail = [&rest](char mark, std::optional<std::string>& into) {
        const auto at = rest.find(mark);
        if (at == std::string_view::npos)
            return true;
        const auto tail = rest.substr(at + 1);
        if (!uri::hasOnly(tail, ":@/?"))
            return false;
        into = std::string(tail);
        rest = rest.substr(0, at);
        return true;
    };
    if (!cutTail('#', out.percentEncodedFragment) || !cutTail('?', out.percentEncodedQuery))
        return std::nullopt;

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto authorityText = rest.substr(0, rest.find('/'));
        rest.remove_prefix(authorityText.size());
        const auto authority = uri::splitAuthority(authorityText);
        if (!authority)
            return std::nullopt;
        if (authority->userInfo) {
            if (!uri::hasOnly(*authority->userInfo, ":"))
                return std::nullopt;
            out.percentEncodedUser = std::string(*authority->userInfo);
        }
        if (authority->ipLiteral ? !isIpLiteral(authority->host) : !uri::hasOnly(authority->host, ""))
            return std::nullopt;
        if (authority->port) {
            if (!uri::isPort(*authority->port))
                return std::nullopt;
            if (!authority->port->empty())
                out.port = std::string(*authority->port);
        }
        out.percentEncodedHost = std::string(authority->host);
    } else if (!out.scheme && rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        // A relative path whose first segment holds a ":" would read as a scheme.
        return std::nullopt;
    }

    if (!uri::hasOnly(rest, ":@/"))
        return std::nullopt;
    out.percentEncodedPath = std::string(rest);
    return out;
}

std::optional<UrlComponents> UrlComponents::parseEncodingInvalidCharacters(std::string_view text) {
    return parse(percent::encode(text, mayStandInUri));
}

std::optional<std::string> UrlComponents::host() const {
    if (!percentEncodedHost)
        return std::nullopt;
    return decodedOr(*percentEncodedHost);
}

std::string UrlComponents::path() const {
    return decodedOr(percentEncodedPath);
}

std::optional<std::vector<UrlComponents::QueryItem>> UrlComponents::queryItems() const {
    if (!percentEncodedQuery)
        return std::nullopt;
    std::vector<QueryItem> items;
    if (percentEncodedQuery->empty())
        return items;
    std::string_view rest = *percentEncodedQuery;
    while (true) {
        const auto amp = rest.find('&');
        const auto piece = rest.substr(0, amp);
        const auto eq = piece.find('=');
        QueryItem item{decodedOr(piece.substr(0, eq)), std::nullopt};
        if (eq != std::string_view::npos)
            item.value = decodedOr(piece.substr(eq + 1));
        items.push_back(std::move(item));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

} // namespace keelfill
