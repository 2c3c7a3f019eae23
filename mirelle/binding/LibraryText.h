#pragma once

// How the wrappers take strings from the library: copied, then released (and wiped) with mirelle_string_free, even
// when the copy throws.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "mirelle.h"
#include "mirelle/binding/Err.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::binding {

namespace detail {
struct ReleaseLibraryText {
    char* text;
    ~ReleaseLibraryText() { mirelle_string_free(text); }
};
} // namespace detail

// For the functions that return a string for every live handle and readable argument (the wrappers pass nothing
// else): null is a broken invariant, not a failure to report. The library itself answers null to a null handle or
// text.
template <class Text = std::string> Text takeLibraryText(char* text) {
    if (!text)
        std::abort();
    detail::ReleaseLibraryText release{text};
    return Text(text);
}

// For the functions that refuse with null (the key conversions): nothing for null.
template <class Text = std::string> std::optional<Text> takeOptionalLibraryText(char* text) {
    if (!text)
        return std::nullopt;
    detail::ReleaseLibraryText release{text};
    return Text(text);
}

// A one-time-code handle that the library reads from a key URI (hotp_from_uri, totp_from_uri); Err "InvalidUri"
// when the URI does not read.
template <class FromUri> auto handleFromUri(std::string_view uri, FromUri fromUri) {
    const SecureString text(uri); // NUL-terminated, and wiped: the URI holds the secret
    auto* handle = fromUri(text.c_str());
    if (!handle)
        throw Err("InvalidUri");
    return handle;
}

} // namespace mirelle::binding
