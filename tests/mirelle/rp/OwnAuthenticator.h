/*
 * Builds the test side of a WebAuthn exchange for the relying-party verifiers: a fixed relying
 * party, origin, challenge, credential id and AAGUID, options made through the server builders,
 * and registrations produced by WebauthnAuthenticator from those values. ownRegistration ties
 * creation options to the authenticator's response and keeps the generated private key text.
 * signedAssertion later uses that key to sign authenticator data it assembles itself for the same
 * credential. withStatement and withClientData take a credential by value and return an altered
 * copy, so the caller's registration stays intact for further variants. Builder and authenticator
 * failures are reported through gtest expectations.
 */
#pragma once

// Registrations and assertions made by the library's own authenticator, and the pieces to bend them: client data,
// authenticator data and statements rebuilt by hand, signed with the credential's key.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/Digest.h"
#include "mirelle/webauthn/server/CredentialCreationBuilder.h"
#include "mirelle/webauthn/server/CredentialRequestBuilder.h"
#include "tests/mirelle/RpTestData.h"
#include "tests/mirelle/TestBytes.h"
#include "webauthn/AttestationObject.h"
#include "webauthn/WebauthnAuthenticator.h"

namespace mirelle::test {

using namespace mirelle::webauthn;

// The relying party id behind every default here; signedAssertion hashes it with SHA-256 into the
// rp id hash.
inline const std::string kRpId = "example.com";
// Passed to the authenticator when a registration is created, and given by the tests to the
// verifier as the expected origin.
inline const std::string kOrigin = "https://example.com";
inline const std::string kChallenge = "AAECAwQFBgcICQoLDA0ODw"; // URL-safe base64 of 00..0f, as browsers write it
// The id every registration here is created with, the id ownRequestOptions allows, and the id
// signedAssertion reports, in URL-safe base64.
inline const std::vector<std::uint8_t> kCredentialId = {0xc0, 0xff, 0xee, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                        0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d};
// The AAGUID every own registration carries; the verifier test expects it back in hyphenated text
// form.
inline const UuidBytes kOwnAaguid = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                     0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
// Authenticator data flag bits for user present, user verified and attested credential data;
// ownRegistration sets all three by default, and tests drop one to reach a refusal.
inline constexpr std::uint8_t kUp = 0x01, kUv = 0x04, kAt = 0x40;

// Creation options naming kRpId and kChallenge with one fixed user; the algorithm list becomes the
// requested public key parameters in the given order, and the requirement goes to the builder.
inline PublicKeyCredentialCreationOptions
ownCreationOptions(std::vector<CoseAlgorithmIdentifier> algorithms = {CoseAlgorithmIdentifier::ES256},
                   UserVerificationRequirement uv = UserVerificationRequirement::Preferred) {
    auto options = server::CredentialCreationBuilder(uv)
                       .challenge(kChallenge)
                       .user("dXNlci0x", "alice", "Alice", std::nullopt)
                       .rp(kRpId, "Example", std::nullopt)
                       .add_public_key_credential_param(std::move(algorithms))
                       .build();
    EXPECT_TRUE(options.has_value());
    return *options;
}

// Request options that allow only kCredentialId, which matches the id signedAssertion always
// reports.
inline PublicKeyCredentialRequestOptions
ownRequestOptions(UserVerificationRequirement uv = UserVerificationRequirement::Preferred) {
    auto options = server::CredentialRequestBuilder(uv)
                       .challenge(kChallenge)
                       .rp(kRpId)
                       .allow_credential(urlBase64(kCredentialId))
                       .build();
    EXPECT_TRUE(options.has_value());
    return *options;
}

// What ownRegistration returns: the credential as a browser sends it, the private key text the
// authenticator generated (used by signedAssertion and by tests that sign as the credential), and
// the options it answered.
struct OwnRegistration {
    PublicKeyCredential credential;
    std::string privateKey;
    PublicKeyCredentialCreationOptions options;
};

// Requests the given algorithm alone; flags are written into the authenticator data, so leaving
// out kUp, kUv or kAt gives a registration the verifier refuses at that step.
inline OwnRegistration ownRegistration(CoseAlgorithmIdentifier alg = CoseAlgorithmIdentifier::ES256,
                                       std::uint8_t flags = kUp | kUv | kAt) {
    auto options = ownCreationOptions({alg});
    auto created = WebauthnAuthenticator::generate_credential_creation_response(options, kOwnAaguid, kCredentialId,
                                                                                kOrigin, flags);
    EXPECT_TRUE(created.has_value());
    // The private key bytes are copied into a std::string so they can be handed back later to
    // generate_signature and to the PKCS#8 conversion.
    return {PublicKeyCredential::from_raw(std::move(created->credential)),
            std::string(created->private_key.begin(), created->private_key.end()), std::move(options)};
}

// The registration's attestation object with another format and statement.
inline PublicKeyCredential withStatement(PublicKeyCredential credential, std::string fmt,
                                         std::optional<AttestationStatement> statement) {
    // Decodes, swaps fmt and att_stmt, and re-encodes; the authenticator data stays as made, so a
    // statement signed over the original's attestation message still matches.
    auto object = AttestationObject::from_base64(*credential.response->attestation_object);
    EXPECT_TRUE(object.has_value());
    object->fmt = std::move(fmt);
    object->att_stmt = std::move(statement);
    credential.response->attestation_object = *AttestationObject::to_base64(std::move(*object));
    return credential;
}

// A response's client data replaced (its signature, if any, no longer fits).
inline PublicKeyCredential withClientData(PublicKeyCredential credential, const std::string& json) {
    // Written in standard base64, like the other response fields filled here.
    credential.response->client_data_json = standardBase64(textBytes(json));
    return credential;
}

// Builds the JSON in a fixed key order and inserts the arguments verbatim, without escaping, so
// they must not contain quotes or backslashes.
inline std::string clientDataJson(const std::string& type, const std::string& challenge = kChallenge,
                                  const std::string& origin = kOrigin, bool crossOrigin = false) {
    return R"({"type":")" + type + R"(","challenge":")" + challenge + R"(","origin":")" + origin +
           R"(","crossOrigin":)" + (crossOrigin ? "true" : "false") + "}";
}

// An assertion signed with the registration's key over authenticator data and client data made here.
inline PublicKeyCredential signedAssertion(const OwnRegistration& reg, std::uint8_t flags, std::uint32_t counter,
                                           const std::string& clientData, const std::string& rpId = kRpId,
                                           std::optional<std::vector<std::uint8_t>> userHandle = std::nullopt) {
    // Only the rp id hash, flags and counter are set here; passing another rpId gives a hash that
    // differs from the one for kRpId.
    AuthenticatorData data;
    data.rp_id_hash = crypto::sha256(textBytes(rpId));
    data.flags = flags;
    data.sign_count = counter;
    const auto authData = *AuthenticatorData::to_vec(data);
    const auto clientDataBytes = textBytes(clientData);
    // The signature covers the client data exactly as given, so changing clientData after signing
    // means the signature no longer fits it.
    const auto hash = crypto::sha256(clientDataBytes);
    auto signature = WebauthnAuthenticator::generate_signature(authData, hash, reg.privateKey);
    EXPECT_TRUE(signature.has_value());
    // The assertion fields are carried in an AuthenticatorAttestationResponse, the response type
    // that PublicKeyCredential holds.
    AuthenticatorAttestationResponse response;
    response.client_data_json = standardBase64(clientDataBytes);
    response.authenticator_data = standardBase64(authData);
    response.signature = standardBase64(*signature);
    // A user handle is sent only when one is given; otherwise the field stays unset.
    if (userHandle)
        response.user_handle = standardBase64(*userHandle);
    // The id is always kCredentialId, whatever key reg holds.
    return {urlBase64(kCredentialId), response};
}

} // namespace mirelle::test
