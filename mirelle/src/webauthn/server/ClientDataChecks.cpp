/*
 * Decodes the parts of a WebAuthn response that registration and assertion both read, and applies
 * the checks they share. decodeClientData runs decodeMember first, so a bad client data text fails
 * as a base64 error and bad JSON fails as a json error. It keeps the raw bytes beside the parsed
 * data because callers hash those exact bytes into the signed message.
 */
#include "webauthn/server/ClientDataChecks.h"

#include "codec/Base64.h"
#include "crypto/Digest.h"
#include "webauthn/DefaultRpId.h"

namespace mirelle::webauthn::server {

std::expected<std::vector<std::uint8_t>, Error> decodeMember(std::string_view text) {
    auto bytes = codec::base64Decode(text, codec::Base64Alphabet::Standard);
    if (!bytes)
        return std::unexpected(Error::base64(bytes.error()));
    return std::move(*bytes);
}

std::expected<DecodedClientData, Error> decodeClientData(std::string_view text) {
    auto bytes = decodeMember(text);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto data = CollectedClientData::from_json(*bytes);
    if (!data)
        return std::unexpected(Error::json(data.error()));
    return DecodedClientData{std::move(*bytes), std::move(*data)};
}

bool rpIdHashMatches(const std::optional<std::string>& rpId, std::string_view origin,
                     const std::array<std::uint8_t, 32>& rpIdHash) {
    const std::string expected = rpId ? *rpId : get_default_rp_id(origin);
    return crypto::sha256({reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()}) == rpIdHash;
}

std::expected<void, Error> checkCrossOrigin(const CollectedClientData& data, bool allowed) {
    // Fails only when the client reports a cross-origin request and the caller did not allow one;
    // a same-origin request passes either way.
    if (data.cross_origin && !allowed)
        return std::unexpected(Error::credential(CredentialError::other("Cross-origin requests are not allowed")));
    return {};
}

} // namespace mirelle::webauthn::server
