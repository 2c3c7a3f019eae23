#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace keelfill {

// An absolute URL as the connectivity sends to: the text exactly as given, once it has passed the check. Valid
// means: only the characters a URL may hold (letters and digits, "-._~", the delimiters ":/?#[]@!$&'()*+,;=",
// and "%" with two hexadecimal digits; no blank, no non-ASCII character, no "{", "|", "^" and the like), a scheme
// and a host. Nothing is percent-encoded on the caller's behalf: text that needs it is refused.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);
    // The address of a request of the connectivity: a valid URL whose scheme is https, since every exchange carries
    // a token or a secret and nothing is sent in the clear, and none of whose path identifiers (the values the
    // caller placed into the path) is empty, "." or "..", which would address the collection around the one meant.
    // Anything else is an address that cannot be formed.
    static std::optional<Url> forRequest(std::string_view text,
                                         std::initializer_list<std::string_view> pathIdentifiers = {});

    const std::string& text() const { return text_; }
    // Lower-case.
    const std::string& scheme() const { return scheme_; }
    // As written, without the brackets of an IPv6 address.
    const std::string& host() const { return host_; }
    // The port written in the URL, else the scheme's default (443 for https, 80 for http), else 0.
    int port() const { return port_; }
    // The path as written (percent-encoded), "/" when the URL has none.
    const std::string& path() const { return path_; }

private:
    Url() = default;
    std::string text_;
    std::string scheme_;
    std::string host_;
    int port_ = 0;
    std::string path_;
};

} // namespace keelfill
