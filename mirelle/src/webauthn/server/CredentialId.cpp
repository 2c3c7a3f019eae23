/*
 * Turns URL-safe base64 credential id text into bytes, and reports any decode failure as an empty
 * optional without detail.
 */
#include "webauthn/server/CredentialId.h"

#include "codec/Base64.h"

namespace mirelle::webauthn::server {

std::optional<std::vector<std::uint8_t>> credential_id_bytes(std::string_view text) {
    auto bytes = codec::base64Decode(text, codec::Base64Alphabet::UrlSafe);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

} // namespace mirelle::webauthn::server
