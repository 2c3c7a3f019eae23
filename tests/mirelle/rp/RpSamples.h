/*
 * Converts the JSON sample blocks into verifier inputs: credentials, creation and request options,
 * stored COSE keys, user handles and stored counters. Binary sample fields are decoded with
 * anyBase64 and, where response fields are filled, re-encoded in standard base64, while challenges
 * are copied as the sample gives them. A registration credential takes its id from the attested
 * credential data inside its attestation object. An assertion credential uses the sample's
 * credential id text instead. Required keys are read with at(), so a sample without them throws a
 * nlohmann::json exception.
 */
#pragma once

// The public WebAuthn samples as the relying-party verifiers take them: credentials in their text form, options
// as a relying party would have sent them, stored keys as COSE keys.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cbor/Reader.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/PublicKeyCredential.h"
#include "mirelle/webauthn/PublicKeyCredentialCreationOptions.h"
#include "mirelle/webauthn/PublicKeyCredentialRequestOptions.h"
#include "tests/mirelle/RpTestData.h"
#include "webauthn/server/CredentialId.h"

namespace mirelle::test {

// Decodes base64 text of a CBOR COSE key; a CBOR read failure or a key that does not parse throws
// invalid_argument, so a bad sample fails where it is loaded.
inline webauthn::CredentialPublicKey coseKey(const std::string& b64) {
    const auto bytes = anyBase64(b64);
    cbor::Reader reader(bytes);
    auto value = reader.readValue();
    auto key =
        value ? webauthn::CredentialPublicKey::from_value(*value) : std::unexpected(webauthn::Error::other("cbor"));
    if (!key)
        throw std::invalid_argument("COSE key of a sample does not read: " + key.error().message());
    return *key;
}

// The credential id text of an attestation object's attested credential data (empty when it has none).
inline std::string attestedIdText(const std::vector<std::uint8_t>& attestationObject) {
    // Parses raw bytes, not base64; both a parse failure and a missing attested credential data
    // block give an empty string.
    auto object = webauthn::AttestationObject::from_bytes(attestationObject);
    if (!object || !object->auth_data.attested_credential_data)
        return {};
    return urlBase64(object->auth_data.attested_credential_data->credential_id);
}

// A registration block of a sample as the credential a browser would send, its id that of the attested data.
inline webauthn::PublicKeyCredential registrationCredential(const nlohmann::json& reg) {
    webauthn::AuthenticatorAttestationResponse response;
    const auto object = anyBase64(reg.at("attestationObject_b64url").get<std::string>());
    response.client_data_json = standardBase64(anyBase64(reg.at("clientDataJSON_b64url").get<std::string>()));
    response.attestation_object = standardBase64(object);
    // A sample without attested data thus yields an empty id, which the verifier refuses as not
    // matching the attested data.
    return {attestedIdText(object), response};
}

// Options for a registration block: its challenge and relying party, all algorithms the library verifies.
inline webauthn::PublicKeyCredentialCreationOptions creationOptions(const nlohmann::json& reg,
                                                                    const std::string& rpId) {
    webauthn::PublicKeyCredentialCreationOptions options;
    options.rp.id = rpId;
    options.challenge = reg.at("expected_challenge_b64url").get<std::string>();
    // ES256, ES384, EdDSA and RS256 as COSE numbers, so a sample key using any of them passes the
    // requested-algorithm check.
    for (const std::int64_t alg : {-7, -35, -8, -257})
        options.pub_key_cred_params.push_back({webauthn::PublicKeyCredentialType::PublicKey, alg});
    return options;
}

// Fills the assertion fields into the same response type that registrationCredential uses; the id
// is taken as the sample gives it.
inline webauthn::PublicKeyCredential assertionCredential(const nlohmann::json& auth) {
    webauthn::AuthenticatorAttestationResponse response;
    response.client_data_json = standardBase64(anyBase64(auth.at("clientDataJSON_b64url").get<std::string>()));
    response.authenticator_data = standardBase64(anyBase64(auth.at("authenticatorData_b64url").get<std::string>()));
    response.signature = standardBase64(anyBase64(auth.at("signature_b64url").get<std::string>()));
    // The user handle is read only from a nested response object, and is left unset when that
    // object or the handle is absent.
    if (auth.contains("response") && auth.at("response").contains("userHandle"))
        response.user_handle = standardBase64(anyBase64(auth.at("response").at("userHandle").get<std::string>()));
    return {auth.at("credential_id_b64url").get<std::string>(), response};
}

inline webauthn::PublicKeyCredentialRequestOptions requestOptions(const nlohmann::json& auth, const std::string& rpId,
                                                                  bool requireUv) {
    webauthn::PublicKeyCredentialRequestOptions options;
    options.challenge = auth.at("expected_challenge_b64url").get<std::string>();
    options.rp_id = rpId;
    // The allowed credential's bytes come from the sample's id text; credential_id_bytes is
    // dereferenced, so that id must decode.
    options.allow_credentials.push_back(
        {webauthn::PublicKeyCredentialType::PublicKey,
         *webauthn::server::credential_id_bytes(auth.at("credential_id_b64url").get<std::string>()), std::nullopt});
    options.user_verification =
        requireUv ? webauthn::UserVerificationRequirement::Required : webauthn::UserVerificationRequirement::Preferred;
    return options;
}

// The same lookup as in assertionCredential, returned as raw bytes; empty when the sample has no
// user handle.
inline std::vector<std::uint8_t> userHandleOf(const nlohmann::json& auth) {
    if (auth.contains("response") && auth.at("response").contains("userHandle"))
        return anyBase64(auth.at("response").at("userHandle").get<std::string>());
    return {};
}

// The counter stored before the assertion, or fallback when the sample records none.
inline std::uint32_t storedCount(const nlohmann::json& auth, std::uint32_t fallback) {
    if (!auth.contains("stored_sign_count_before"))
        return fallback;
    const auto& v = auth.at("stored_sign_count_before");
    // The counter may be a JSON string or a number; stoul throws on non-numeric text, and the cast
    // keeps only the low 32 bits of a larger value.
    return v.is_string() ? static_cast<std::uint32_t>(std::stoul(v.get<std::string>())) : v.get<std::uint32_t>();
}

} // namespace mirelle::test
