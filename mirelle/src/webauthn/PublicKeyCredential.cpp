/*
 * Turns the byte-level credential into its text form. The id is moved across, and each byte field
 * of an attestation response becomes standard base64 with padding; an optional field that is
 * absent stays absent instead of being encoded as empty text.
 */
#include "mirelle/webauthn/PublicKeyCredential.h"

#include "codec/Base64.h"

namespace mirelle::webauthn {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) {
    return codec::base64Encode(bytes, codec::Base64Alphabet::Standard, codec::Base64Padding::Write);
}

// For example, the bytes 01 02 03 give "AQID", and a missing value gives nullopt.
std::optional<std::string> text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::optional<std::string>(text(*bytes)) : std::nullopt;
}

} // namespace

PublicKeyCredential PublicKeyCredential::from_raw(PublicKeyCredentialRaw raw) {
    PublicKeyCredential credential{std::move(raw.id), std::nullopt};
    // Without a raw response, the credential's response stays nullopt.
    if (raw.response) {
        const AuthenticatorAttestationResponseRaw& r = *raw.response;
        credential.response =
            AuthenticatorAttestationResponse{text(r.client_data_json), text(r.attestation_object),
                                             text(r.authenticator_data), text(r.signature), text(r.user_handle)};
    }
    return credential;
}

} // namespace mirelle::webauthn
