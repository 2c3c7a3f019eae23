/*
 * Turns URL text into a Url. The characters are checked first, then libcurl's URL parser splits
 * out scheme, host, port and path. forRequest adds the https and path-identifier rules on top of
 * parse.
 */
#include "autofill/connectivity/Url.h"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>

#include "autofill/support/UriSyntax.h"

namespace keelfill {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Copies one part out of the parsed handle and frees libcurl's string; a part libcurl cannot give
// comes back empty.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw)
        return std::nullopt;
    std::unique_ptr<char, TextDeleter> owned(raw);
    return std::string(raw);
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty() || !uri::hasOnly(text, uri::genDelims))
        return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle)
        return std::nullopt;
    const std::string copy(text);
    // CURLU_NON_SUPPORT_SCHEME lets a scheme that libcurl does not speak through, so the https
    // rule is left to forRequest.
    if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;

    Url url;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return std::nullopt;
    // "[::1]" becomes "::1".
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    url.text_ = copy;
    url.scheme_ = std::move(*scheme);
    url.host_ = std::move(*host);
    // With CURLU_DEFAULT_PORT, a URL without a port gets its scheme's default; a scheme with no
    // default known to libcurl leaves port_ at 0.
    if (const auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        url.port_ = std::atoi(port->c_str());
    url.path_ = part(handle.get(), CURLUPART_PATH).value_or("/");
    return url;
}

std::optional<Url> Url::forRequest(std::string_view text, std::initializer_list<std::string_view> pathIdentifiers) {
    // Identifiers are checked before parsing, so {"abc", ".."} fails whatever the text.
    for (const auto identifier : pathIdentifiers)
        if (identifier.empty() || identifier == "." || identifier == "..")
            return std::nullopt;
    auto url = parse(text);
    if (!url || url->scheme() != "https")
        return std::nullopt;
    return url;
}

} // namespace keelfill
