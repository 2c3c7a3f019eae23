#include "mirelle/webauthn/server/CredentialRequestVerifier.h"

#include <algorithm>

#include "crypto/Digest.h"
#include "mirelle/webauthn/PublicKeyCredentialDescriptor.h"
#include "mirelle/webauthn/server/SignatureChecks.h"
#include "webauthn/AuthenticatorData.h"
#include "webauthn/server/CeremonyChecks.h"
#include "webauthn/server/CredentialId.h"

namespace mirelle::webauthn::server {

namespace {

// Descriptor equality elsewhere is by id alone; an allowed credential must match in all three parts.
bool sameDescriptor(const PublicKeyCredentialDescriptor& a, const PublicKeyCredentialDescriptor& b) {
    return a.type == b.type && a.id == b.id && a.transports == b.transports;
}

} // namespace

CredentialRequestVerifier::CredentialRequestVerifier(PublicKeyCredential credential,
                                                     CredentialPublicKey credential_public_key,
                                                     PublicKeyCredentialRequestOptions context, std::string_view origin,
                                                     std::span<const std::uint8_t> user_handle,
                                                     std::uint32_t sign_count)
    : credential_(std::move(credential)), credential_public_key_(std::move(credential_public_key)),
      context_(std::move(context)), origin_(origin), user_handle_(user_handle.begin(), user_handle.end()),
      sign_count_(sign_count) {}

std::expected<CredentialRequestResult, Error> CredentialRequestVerifier::verify() const {
    const auto& response = credential_.response;
    if (!response || !response->signature)
        return std::unexpected(Error::other("Client data must be present for verification"));
    auto signature = decodeMember(*response->signature);
    if (!signature)
        return std::unexpected(signature.error());
    auto clientData = decodeClientData(response->client_data_json);
    if (!clientData)
        return std::unexpected(clientData.error());
    if (!response->authenticator_data)
        return std::unexpected(Error::other("Attestation object must be present for verification"));
    auto authDataBytes = decodeMember(*response->authenticator_data);
    if (!authDataBytes)
        return std::unexpected(authDataBytes.error());
    auto read = AuthenticatorData::from_vec(std::move(*authDataBytes));
    if (!read)
        return std::unexpected(read.error());
    const auto& [authData, rawAuthData] = *read;

    // The credential must be one the options allowed.
    const auto idBytes = credential_id_bytes(credential_.id);
    const bool allowed =
        idBytes && std::ranges::any_of(context_.allow_credentials, [&](const PublicKeyCredentialDescriptor& d) {
            return sameDescriptor(d, {PublicKeyCredentialType::PublicKey, *idBytes, std::nullopt});
        });
    if (!allowed)
        return credentialFailure("Specified credential is not allowed");

    // The user handle is not signed; it must still name the expected user. One that does not decode names nobody,
    // so it does not match either.
    if (response->user_handle)
        if (auto handle = decodeMember(*response->user_handle); !handle || *handle != user_handle_)
            return credentialFailure("User handles do not match");

    if (clientData->data.type != "webauthn.get")
        return credentialFailure("Request type must be webauthn.get");
    const CeremonyExpectations expected{context_.challenge, origin_, context_.rp_id, allow_cross_origin_,
                                        context_.user_verification == UserVerificationRequirement::Required};
    if (auto checked = checkCeremony(clientData->data, authData, expected); !checked)
        return std::unexpected(checked.error());

    const auto message = signedBytes(rawAuthData, crypto::sha256(clientData->bytes));
    if (auto checked = verify_assertion_signature(credential_public_key_, message, *signature); !checked)
        return std::unexpected(checked.error());

    // A counter that does not move forward means two authenticators share the key. An authenticator that keeps
    // no counter sends 0 every time, and that is fine while the stored one is 0 too.
    const bool counterKept = authData.sign_count != 0 || sign_count_ != 0;
    if (counterKept && authData.sign_count <= sign_count_)
        return credentialFailure("Sign count is inconsistent, might be a cloned key");

    CredentialRequestResult result;
    if (authData.attested_credential_data)
        result.aaguid = guid_bytes_to_string(authData.attested_credential_data->aaguid);
    result.sign_count = authData.sign_count;
    result.user_verified = (authData.flags & AuthenticatorData::kUserVerified) != 0;
    return result;
}

} // namespace mirelle::webauthn::server
