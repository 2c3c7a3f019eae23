#include "u2f/AppId.h"

namespace mirelle::u2f::client {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The host of an https URL, or nothing for anything else. Text with white space, control characters or a
// backslash is refused outright: URL parsers disagree about such text, and no real appId holds them.
std::optional<std::string> httpsHost(std::string_view url) {
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\')
            return std::nullopt;
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size() || !equalsIgnoringCase(url.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view authority = url.substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = host.substr(0, close + 1);
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty())
        return std::nullopt;
    std::string out;
    for (const char c : host)
        out.push_back(lower(c));
    return out;
}

} // namespace

std::expected<std::string, std::string> resolve_app_id(const std::optional<std::string>& appId,
                                                       std::string_view origin) {
    // An empty appId means "the caller's origin", as the JavaScript API defines it.
    if (!appId || appId->empty()) {
        if (origin.empty())
            return std::unexpected("An application identifier or an origin is required");
        return std::string(origin);
    }
    if (*appId == origin)
        return *appId;
    const auto appHost = httpsHost(*appId);
    const auto originHost = httpsHost(origin);
    if (!appHost || !originHost || *appHost != *originHost)
        return std::unexpected("The application identifier is not allowed for this origin");
    return *appId;
}

} // namespace mirelle::u2f::client
