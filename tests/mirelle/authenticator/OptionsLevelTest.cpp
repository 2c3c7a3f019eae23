// The options-level operations: a whole registration or assertion answered from a relying party's options.

#include <gtest/gtest.h>

#include "crypto/Digest.h"
#include "crypto/Verify.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"
#include "webauthn/AttestationObject.h"
#include "webauthn/WebauthnAuthenticator.h"

using namespace mirelle::test;
using namespace mirelle::webauthn;
using Kind = WebauthnCredentialRequestError::Kind;

namespace {

// The same 16 bytes as the text AAGUID kAaguid, used for comparison with the parsed attestation.
const mirelle::UuidBytes kAaguidBytes = {0x8d, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70,
                                         0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};

// Offers ES256 only and names the relying party, so registration can succeed with an empty origin.
PublicKeyCredentialCreationOptions creationOptions() {
    PublicKeyCredentialCreationOptions options;
    options.rp.id = "example.org";
    options.rp.name = "Example";
    options.user = {"dXNlcg", "user", "User", std::nullopt};
    options.challenge = "AAEC/w=="; // standard alphabet, padded: 00 01 02 ff
    options.pub_key_cred_params = {{PublicKeyCredentialType::PublicKey, -7}};
    return options;
}

PublicKeyCredentialRequestOptions requestOptions() {
    PublicKeyCredentialRequestOptions options;
    options.challenge = "AAEC_w"; // URL-safe, unpadded: the same bytes
    options.rp_id = "example.org";
    return options;
}

// Client data JSON is compared as text, byte for byte.
std::string asText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(OptionsLevel, Registration) {
    auto result = WebauthnAuthenticator::generate_credential_creation_response(
        creationOptions(), kAaguidBytes, kCredentialId16, "https://example.org", 0x5D);
    ASSERT_TRUE(result.has_value()) << result.error().debugText();
    EXPECT_EQ(result->algorithm, CoseAlgorithmIdentifier::ES256);
    const auto& credential = result->credential;
    // The id is the URL-safe, unpadded base64 of kCredentialId16.
    EXPECT_EQ(credential.id, "AARBQzMONluMUJxQMD0THd");
    EXPECT_EQ(credential.raw_id, kCredentialId16);
    ASSERT_TRUE(credential.response.has_value());
    const auto& response = *credential.response;
    // The challenge is re-encoded URL-safe and unpadded, so AAEC/w== from the options appears as
    // AAEC_w.
    EXPECT_EQ(asText(response.client_data_json),
              R"({"type":"webauthn.create","challenge":"AAEC_w","origin":"https://example.org","crossOrigin":false})");
    EXPECT_EQ(response.extra, std::vector<std::uint8_t>{0x03});
    // A registration response carries no signature or user handle.
    EXPECT_FALSE(response.signature.has_value());
    EXPECT_FALSE(response.user_handle.has_value());
    ASSERT_TRUE(response.attestation_object && response.authenticator_data);
    auto object = AttestationObject::from_bytes(*response.attestation_object);
    ASSERT_TRUE(object.has_value());
    // The separately returned authenticator data must be the very bytes inside the attestation
    // object, with the flags passed in (0x5D) unchanged.
    EXPECT_EQ(object->raw_auth_data, *response.authenticator_data);
    EXPECT_EQ(object->auth_data.flags, 0x5D);
    EXPECT_EQ(object->auth_data.attested_credential_data->aaguid, kAaguidBytes);
    EXPECT_FALSE(result->public_key_der.empty());
    // The kept key signs.
    EXPECT_TRUE(
        sign("example.org", std::string(result->private_key.begin(), result->private_key.end()).c_str(), 0x19, {})
            .success);
}

// With user verification Required, flags 0x41 are refused. 0x45, which adds the 0x04 bit, succeeds
// with the same options.
TEST(OptionsLevel, RegistrationRefusals) {
    auto uvRequired = creationOptions();
    uvRequired.authenticator_selection = AuthenticatorSelectionCriteria{};
    uvRequired.authenticator_selection->user_verification = UserVerificationRequirement::Required;
    auto refused = WebauthnAuthenticator::generate_credential_creation_response(uvRequired, kAaguidBytes,
                                                                                kCredentialId16, {}, 0x41);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Kind::UserVerificationRequired);
    EXPECT_TRUE(WebauthnAuthenticator::generate_credential_creation_response(uvRequired, kAaguidBytes, kCredentialId16,
                                                                             {}, 0x45)
                    .has_value());

    // With no rp id in the options and an empty origin, there is nothing to hash as the relying
    // party.
    auto noRp = creationOptions();
    noRp.rp.id.reset();
    auto noRpNoOrigin =
        WebauthnAuthenticator::generate_credential_creation_response(noRp, kAaguidBytes, kCredentialId16, {}, 0x41);
    EXPECT_EQ(noRpNoOrigin.error().kind(), Kind::RpIdOrOriginRequired);

    auto badChallenge = creationOptions();
    // % is in neither base64 alphabet, so the challenge cannot be decoded.
    badChallenge.challenge = "%%";
    EXPECT_EQ(WebauthnAuthenticator::generate_credential_creation_response(badChallenge, kAaguidBytes, kCredentialId16,
                                                                           "https://example.org", 0x41)
                  .error()
                  .kind(),
              Kind::Base64Error);

    auto noAlgorithm = creationOptions();
    // -7 - 2^32 = -4294967303 has the same low 32 bits as -7. Its refusal shows the 64-bit value
    // is not cut down to ES256.
    noAlgorithm.pub_key_cred_params = {{PublicKeyCredentialType::PublicKey, -65535},
                                       {PublicKeyCredentialType::PublicKey, -7 - (std::int64_t{1} << 32)}};
    EXPECT_EQ(WebauthnAuthenticator::generate_credential_creation_response(noAlgorithm, kAaguidBytes, kCredentialId16,
                                                                           "https://example.org", 0x41)
                  .error()
                  .kind(),
              Kind::AlgorithmNotSupported);
}

// Only the host of the origin is used. Port, path and query are dropped, so the rp-id hash equals
// SHA-256 of login.example.com.
TEST(OptionsLevel, RegistrationTakesTheRelyingPartyFromTheOrigin) {
    auto options = creationOptions();
    options.rp.id.reset();
    auto result = WebauthnAuthenticator::generate_credential_creation_response(
        options, kAaguidBytes, kCredentialId16, "https://login.example.com:8443/sign-in?x=1", 0x41);
    ASSERT_TRUE(result.has_value());
    auto object = AttestationObject::from_bytes(*result->credential.response->attestation_object).value();
    const auto expected = mirelle::crypto::sha256(textBytes("login.example.com"));
    EXPECT_EQ(object.auth_data.rp_id_hash, expected);
}

TEST(OptionsLevel, Assertion) {
    // An Ed25519 passkey, so the signature can be checked with the public key read back from its
    // own attestation object.
    auto created = create({-8});
    ASSERT_TRUE(created.has_value());
    const std::vector<std::uint8_t> userHandle = {9, 8, 7};
    // No origin is given, and the user handle passed in must come back unchanged.
    auto result = WebauthnAuthenticator::generate_credential_request_response(
        kCredentialId16, 0x19, requestOptions(), std::nullopt, userHandle, created->privateKey);
    ASSERT_TRUE(result.has_value()) << result.error().debugText();
    const auto& response = *result->response;
    // Without an origin, the client data names the relying-party id.
    EXPECT_EQ(asText(response.client_data_json),
              R"({"type":"webauthn.get","challenge":"AAEC_w","origin":"example.org","crossOrigin":false})");
    EXPECT_EQ(response.user_handle, userHandle);
    EXPECT_FALSE(response.attestation_object.has_value());
    // Flags 0x19 carry no attested data, so the authenticator data is only the 37-byte fixed part.
    ASSERT_EQ(response.authenticator_data->size(), 37u);
    // The signature covers the authenticator data and the hash of exactly that client data.
    auto object = AttestationObject::from_bytes(created->attestationObject).value();
    // For this OKP key, the compressed x coordinate holds the Ed25519 public key used to verify.
    const auto& okp =
        std::get<CoseKeyInfo::OKP>(object.auth_data.attested_credential_data->credential_public_key.key_info.kind);
    const auto hash = mirelle::crypto::sha256(response.client_data_json);
    auto message = *response.authenticator_data;
    message.insert(message.end(), hash.begin(), hash.end());
    EXPECT_TRUE(mirelle::crypto::verifyEd25519(std::get<Coordinates::Compressed>(okp.coords.point).x, message,
                                               *response.signature));
}

// The same user-verification rule as registration: 0x01 is refused under Required, and 0x05 is
// accepted.
TEST(OptionsLevel, AssertionRefusals) {
    auto created = create({-7});
    auto uvRequired = requestOptions();
    uvRequired.user_verification = UserVerificationRequirement::Required;
    auto refused = WebauthnAuthenticator::generate_credential_request_response(kCredentialId16, 0x01, uvRequired, {},
                                                                               {}, created->privateKey);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Kind::UserVerificationRequired);
    EXPECT_TRUE(WebauthnAuthenticator::generate_credential_request_response(kCredentialId16, 0x05, uvRequired, {}, {},
                                                                            created->privateKey)
                    .has_value());

    // With neither an rp id nor an origin, the assertion fails the same way registration does.
    auto noRp = requestOptions();
    noRp.rp_id.reset();
    EXPECT_EQ(WebauthnAuthenticator::generate_credential_request_response(kCredentialId16, 0x01, noRp, {}, {},
                                                                          created->privateKey)
                  .error()
                  .kind(),
              Kind::RpIdOrOriginRequired);
    // The text is valid standard base64, but the bytes it decodes to are not a CBOR key record.
    // The failure is therefore a CBOR error, not a base64 one.
    EXPECT_EQ(WebauthnAuthenticator::generate_credential_request_response(kCredentialId16, 0x01, requestOptions(), {},
                                                                          {}, keyText(textBytes("hello")))
                  .error()
                  .kind(),
              Kind::CborCodecError);
}
