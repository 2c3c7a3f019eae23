#pragma once

// How the wrappers hand texts to the library and take strings back: a text argument goes in NUL-terminated and only
// whole; a returned string is copied, then released (and wiped) with mirelle_string_free, even when the copy throws.

#include <optional>
#include <string>
#include <string_view>

#include "mirelle.h"
#include "mirelle/binding/Err.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::binding {

inline constexpr const char* kInvalidParameters = "Invalid parameters";
inline constexpr const char* kInvalidUri = "InvalidUri";

// The C interface reads a text argument up to its first NUL, and would act on what comes before it: a relying party
// "bank.example\0.evil.example" would be signed for as "bank.example". So a text that holds a NUL is never passed.
inline bool holdsNul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

// A NUL-terminated copy of a text argument for the C interface; Err(refusal) when the text holds a NUL. Text types
// that wipe themselves (SecureString) keep secrets out of freed memory.
template <class Text = std::string> Text textArgument(std::string_view text, const char* refusal) {
    if (holdsNul(text))
        throw Err(refusal);
    return Text(text);
}

namespace detail {
struct ReleaseLibraryText {
    char* text;
    ~ReleaseLibraryText() { mirelle_string_free(text); }
};
} // namespace detail

// For the functions that return a string for every live handle and readable argument. The library answers null to a
// null handle, which is what a moved-from wrapper holds: the caller gets the wrappers' usual Err, not a dead process.
template <class Text = std::string> Text takeLibraryText(char* text) {
    if (!text)
        throw Err(kInvalidParameters);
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
    const auto text = textArgument<SecureString>(uri, kInvalidUri); // wiped: the URI holds the secret
    auto* handle = fromUri(text.c_str());
    if (!handle)
        throw Err(kInvalidUri);
    return handle;
}

} // namespace mirelle::binding
