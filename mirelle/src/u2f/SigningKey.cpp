/*
 * Turns a software-token credential into one dot-separated text and back. The private key goes
 * through the Secure variants of the base64url encoder and decoder.
 */
#include "u2f/SigningKey.h"

#include "codec/Base64.h"
#include "util/Utf8.h"

namespace mirelle::u2f::client {

SecureString SigningKey::to_string() const {
    SecureString text(key_handle.begin(), key_handle.end());
    text.push_back('.');
    text += codec::base64EncodeSecure(private_key, codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
    return text;
}

std::optional<SigningKey> SigningKey::from_string(std::string_view text) {
    if (firstUtf8Error(text))
        return std::nullopt;
    // A key handle containing "." would be cut at its first dot, so only handles without one come
    // back whole; the token's base32 handles have none.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string_view encoded = text.substr(dot + 1);
    encoded = encoded.substr(0, encoded.find('.'));
    auto key = codec::base64DecodeSecure(encoded, codec::Base64Alphabet::UrlSafe);
    if (!key)
        return std::nullopt;
    return SigningKey{std::string(text.substr(0, dot)), std::move(*key)};
}

} // namespace mirelle::u2f::client
