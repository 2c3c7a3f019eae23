/*
 * Decodes base64 response members and client data JSON, and makes the client-data and
 * authenticator-data checks shared by registration and assertion. Each check stops at the first
 * failure with a credential error.
 */
#include "webauthn/server/CeremonyChecks.h"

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
    // The raw bytes are kept next to the parse, since the parsed form cannot give back the exact
    // bytes received.
    return DecodedClientData{std::move(*bytes), std::move(*data)};
}

std::unexpected<Error> credentialFailure(CredentialError::Kind kind) {
    return std::unexpected(Error::credential(CredentialError(kind)));
}

std::unexpected<Error> credentialFailure(std::string text) {
    return std::unexpected(Error::credential(CredentialError::other(std::move(text))));
}

std::expected<void, Error> checkCeremony(const CollectedClientData& data, const AuthenticatorData& authData,
                                         const CeremonyExpectations& expected) {
    if (data.challenge != expected.challenge)
        return credentialFailure(CredentialError::Kind::Challenge);
    if (data.origin != expected.origin)
        return credentialFailure(CredentialError::Kind::Origin);
    // A response marked cross-origin is refused unless the expectations allow it.
    if (data.cross_origin && !expected.allow_cross_origin)
        return credentialFailure("Cross-origin requests are not allowed");
    // Without an explicit id, the one derived from the origin is hashed, so the authenticator must
    // have hashed that same derived id.
    const std::string rpId = expected.rp_id ? std::string(*expected.rp_id) : get_default_rp_id(expected.origin);
    // SHA-256 of the id's bytes, compared with the whole relying-party id hash in the
    // authenticator data.
    if (crypto::sha256({reinterpret_cast<const std::uint8_t*>(rpId.data()), rpId.size()}) != authData.rp_id_hash)
        return credentialFailure(CredentialError::Kind::Rp);
    if (!(authData.flags & AuthenticatorData::kUserPresent))
        return credentialFailure(CredentialError::Kind::UserPresentFlag);
    // User presence is always required; user verification only when the expectations ask for it.
    if (expected.user_verification_required && !(authData.flags & AuthenticatorData::kUserVerified))
        return credentialFailure(CredentialError::Kind::UserVerifiedFlag);
    return {};
}

} // namespace mirelle::webauthn::server
