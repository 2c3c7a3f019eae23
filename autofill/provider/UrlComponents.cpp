#include "autofill/provider/UrlComponents.h"

#include "autofill/support/PercentCodec.h"

namespace keelfill {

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
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or the start of a "%XX" escape.
bool allowed(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos)
            continue;
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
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
        if (name.empty() || !isAlpha(name[0]))
            return std::nullopt;
        for (const char c : name)
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
                return std::nullopt;
        out.scheme = std::string(name);
        rest.remove_prefix(colon + 1);
    }

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!allowed(fragment, ":@/?"))
            return std::nullopt;
        out.percentEncodedFragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        if (!allowed(query, ":@/?"))
            return std::nullopt;
        out.percentEncodedQuery = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto authority = rest.substr(0, rest.find('/'));
        rest.remove_prefix(authority.size());
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto user = authority.substr(0, at);
            if (!allowed(user, ":"))
                return std::nullopt;
            out.percentEncodedUser = std::string(user);
            authority.remove_prefix(at + 1);
        }
        std::string_view host;
        std::optional<std::string_view> port;
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            host = authority.substr(1, close - 1);
            for (const char c : host)
                if (!isHex(c) && c != ':' && c != '.' && !isUnreserved(c) && !isSubDelim(c))
                    return std::nullopt;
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
            if (!allowed(host, ""))
                return std::nullopt;
        }
        if (port) {
            for (const char c : *port)
                if (!isDigit(c))
                    return std::nullopt;
            if (!port->empty())
                out.port = std::string(*port);
        }
        out.percentEncodedHost = std::string(host);
    } else if (!out.scheme && rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        // A relative path whose first segment holds a ":" would read as a scheme.
        return std::nullopt;
    }

    if (!allowed(rest, ":@/"))
        return std::nullopt;
    out.percentEncodedPath = std::string(rest);
    return out;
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
