#pragma once

// A U2F credential of the software token: its key handle and its private key.

#include <optional>
#include <string>
#include <string_view>

#include "mirelle/util/SecureBytes.h"

namespace mirelle::u2f::client {

struct SigningKey {
    std::string key_handle;
    SecureBytes private_key; // DER PKCS#8 of a P-256 key; examined only when it signs

    // The key handle, ".", then base64url (no padding) of the private key. The text carries the key.
    SecureString to_string() const;
    // Reads that text: the key handle is the text before the first ".", the key the base64url text after it up
    // to a second "." or the end (padding optional). Nothing for text that is not UTF-8, has no "." or does not
    // decode.
    static std::optional<SigningKey> from_string(std::string_view text);

    friend bool operator==(const SigningKey&, const SigningKey&) = default;
};

} // namespace mirelle::u2f::client
