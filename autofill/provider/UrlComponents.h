#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelfill {

// A URI reference split into its parts by RFC 3986, as the platform's URL components reader does it: text with a
// character the grammar does not allow (a blank, a quote, non-ASCII, a "%" without two hexadecimal digits, a
// port that is not digits) is refused rather than repaired.
struct UrlComponents {
    struct QueryItem {
        std::string name;                 // percent-decoded
        std::optional<std::string> value; // percent-decoded; absent when the item has no "="
    };

    std::optional<std::string> scheme;
    std::optional<std::string> percentEncodedUser;
    std::optional<std::string> percentEncodedHost; // without the brackets of an IP literal; present with "//"
    std::optional<std::string> port;
    std::string percentEncodedPath;
    std::optional<std::string> percentEncodedQuery;
    std::optional<std::string> percentEncodedFragment;

    static std::optional<UrlComponents> parse(std::string_view text);
    // The same for text that may hold characters a URI cannot hold as they stand (a blank, a quote, a brace,
    // non-ASCII text, a control character): they are percent-encoded first, as the platform's reader repairs such
    // text, and so read back as written. A "%" keeps its meaning: one without two hexadecimal digits is refused.
    static std::optional<UrlComponents> parseEncodingInvalidCharacters(std::string_view text);

    // The host and the path percent-decoded (the encoded text when it does not decode to UTF-8).
    std::optional<std::string> host() const;
    std::string path() const;
    // The query split at "&", each piece at its first "="; nothing without a query, none for an empty one.
    std::optional<std::vector<QueryItem>> queryItems() const;
};

} // namespace keelfill
