/*
 * Exercises the passkey signing calls through their C-style interface. create makes a credential
 * whose attestation object carries the public key and whose privateKey is a base64 key record.
 * sign builds 37 bytes of authenticator data: the relying-party hash, the flags byte as given and
 * a zero counter. It signs them followed by the client data hash. Results are checked against the
 * key read back from the attestation object, for repeatability, and against error texts naming the
 * failing step and error. The last tests cover response handles, their slices and strings, and the
 * free calls with null.
 */
#include <map>

#include <gtest/gtest.h>

#include "crypto/Digest.h"
#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "crypto/Verify.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"
#include "webauthn/AttestationObject.h"

using namespace mirelle::test;
using namespace mirelle::webauthn;

namespace {

// A fixed 32-byte client data hash.
const std::vector<std::uint8_t> kHash = hex("0102030405060708091011121314151617181920212223242526272829303132");

// Checks a signature with the public key the creation put into its attestation object.
bool verifiesWithCreatedKey(const Created& created, const std::vector<std::uint8_t>& message,
                            const std::vector<std::uint8_t>& signature) {
    // Checks go through the public key in the created attestation object, not the private key
    // text. The result is false when the object does not parse or carries no attested credential
    // data.
    auto object = AttestationObject::from_bytes(created.attestationObject);
    if (!object || !object->auth_data.attested_credential_data)
        return false;
    const CredentialPublicKey& key = object->auth_data.attested_credential_data->credential_public_key;
    // EC2 keys are taken as uncompressed points. COSE curve 2 selects P-384, and any other curve
    // value P-256.
    if (const auto* ec = std::get_if<CoseKeyInfo::EC2>(&key.key_info.kind)) {
        const auto& point = std::get<Coordinates::Uncompressed>(ec->coords.point);
        return mirelle::crypto::verifyEcdsa(ec->curve == 2 ? mirelle::crypto::Curve::P384
                                                           : mirelle::crypto::Curve::P256,
                                            point.x, point.y, message, signature);
    }
    if (const auto* okp = std::get_if<CoseKeyInfo::OKP>(&key.key_info.kind))
        return mirelle::crypto::verifyEd25519(std::get<Coordinates::Compressed>(okp->coords.point).x, message,
                                              signature);
    // Any key that is neither EC2 nor OKP is taken as RSA; std::get throws bad_variant_access if
    // it is not.
    const auto& rsa = std::get<CoseKeyInfo::Rsa>(key.key_info.kind);
    return mirelle::crypto::verifyRs256(rsa.n, rsa.e, message, signature);
}

} // namespace

TEST(Assertion, SignaturesVerifyWithTheCreatedKey) {
    // Longest DER ECDSA signatures, the fixed Ed25519 size, the RSA-2048 modulus size.
    const std::map<std::int32_t, std::size_t> maxSize = {{-7, 72}, {-35, 104}, {-8, 64}, {-257, 256}};
    // COSE algorithm numbers for ES256, ES384, EdDSA and RS256.
    for (std::int32_t alg : {-7, -35, -8, -257}) {
        SCOPED_TRACE(alg);
        auto created = create({alg});
        ASSERT_TRUE(created.has_value());
        auto signedResult = sign("example.org", created->privateKey.c_str(), 0x1D, kHash);
        ASSERT_TRUE(signedResult.success) << signedResult.error;
        EXPECT_EQ(signedResult.error, "");
        ASSERT_EQ(signedResult.authData.size(), 37u);
        const auto rpHash = mirelle::crypto::sha256(textBytes("example.org"));
        EXPECT_TRUE(std::equal(rpHash.begin(), rpHash.end(), signedResult.authData.begin()));
        // After the 32-byte hash come the flags byte 0x1D as given and a counter of zero.
        EXPECT_EQ(toHex({signedResult.authData.begin() + 32, signedResult.authData.end()}), "1d00000000");
        // The signed message is the authenticator data followed by the client data hash, so the
        // data alone must not verify.
        EXPECT_TRUE(verifiesWithCreatedKey(*created, concat({signedResult.authData, kHash}), signedResult.signature));
        EXPECT_FALSE(verifiesWithCreatedKey(*created, signedResult.authData, signedResult.signature));
        EXPECT_LE(signedResult.signature.size(), maxSize.at(alg));
        // DER ECDSA signatures vary in length, so only EdDSA and RSA have an exact size.
        if (alg == -8 || alg == -257) {
            EXPECT_EQ(signedResult.signature.size(), maxSize.at(alg));
        }
    }
}

TEST(Assertion, DeterministicAndFlagsUnchanged) {
    // RSA is not in this loop; the other three must give identical signatures for identical input.
    for (std::int32_t alg : {-7, -35, -8}) {
        auto created = create({alg});
        ASSERT_TRUE(created.has_value());
        auto a = sign("example.org", created->privateKey.c_str(), 0x19, kHash);
        auto b = sign("example.org", created->privateKey.c_str(), 0x19, kHash);
        ASSERT_TRUE(a.success && b.success);
        EXPECT_EQ(a.signature, b.signature) << alg;
    }
    auto created = create({-7});
    // No bit is set or cleared, whatever the byte says.
    for (std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x19}, std::uint8_t{0x45}, std::uint8_t{0xFF}}) {
        auto s = sign("example.org", created->privateKey.c_str(), flags, kHash);
        ASSERT_TRUE(s.success);
        // Any flags value, 0xFF included, still gives exactly 37 bytes.
        EXPECT_EQ(s.authData.size(), 37u);
        EXPECT_EQ(s.authData[32], flags);
    }
}

TEST(Assertion, EmptyClientDataHashSignsTheAuthenticatorDataAlone) {
    auto created = create({-7});
    // An empty hash adds nothing to the message, so the signature covers the 37 bytes alone.
    auto s = sign("example.org", created->privateKey.c_str(), 0x19, {});
    ASSERT_TRUE(s.success) << s.error;
    EXPECT_TRUE(verifiesWithCreatedKey(*created, s.authData, s.signature));
}

TEST(Assertion, UrlSafeUnpaddedKeyTextSignsLikeTheStandardOne) {
    // A seed of 0xFB bytes makes a standard text full of "+" and "/", and its length needs padding.
    const auto record = recordBytes(repeat(0xFB, 32), "Ed25519");
    // A record length not divisible by 3 makes the standard text end in padding, which the
    // URL-safe form leaves off.
    ASSERT_NE(record.size() % 3, 0u);
    const std::string standard = keyText(record);
    const std::string urlSafe = urlBase64(record);
    ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
    auto a = sign("example.org", standard.c_str(), 0x19, kHash);
    auto b = sign("example.org", urlSafe.c_str(), 0x19, kHash);
    ASSERT_TRUE(a.success && b.success) << a.error << b.error;
    // Both texts must read as the same record, so the Ed25519 signatures match.
    EXPECT_EQ(a.signature, b.signature);
}

TEST(Assertion, KeyForms) {
    // A 31-byte P-256 scalar; padded prepends one zero byte to make 32.
    const auto scalar31 = hex("afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
    auto padded = concat({{0}, scalar31});
    // The RSA key is generated each run, so its signature is checked by verifying rather than
    // against fixed bytes.
    auto rsa = mirelle::crypto::RsaPrivateKey::generate(2048).value();
    auto rsaPkcs8 = rsa.toPkcs8().value();
    auto ec = mirelle::crypto::EcPrivateKey::fromScalar(mirelle::crypto::Curve::P256, padded).value();
    auto ecPkcs8 = ec.toPkcs8().value();

    // A 31-byte scalar is the 32-byte one with a leading zero.
    auto short31 = sign("example.org", keyText(recordBytes(scalar31, "ES256")).c_str(), 0x19, kHash);
    auto full32 = sign("example.org", keyText(recordBytes(padded, "ES256")).c_str(), 0x19, kHash);
    ASSERT_TRUE(short31.success) << short31.error;
    // Equal signatures show the short scalar is read as the same key as its padded form; this
    // rests on ES256 signing being repeatable, as checked above.
    EXPECT_EQ(short31.signature, full32.signature);
    // PKCS#8 forms sign too, with the same key giving the same signature.
    auto fromPkcs8 =
        sign("example.org", keyText(recordBytes({ecPkcs8.begin(), ecPkcs8.end()}, "ES256")).c_str(), 0x19, kHash);
    EXPECT_EQ(fromPkcs8.signature, full32.signature);
    auto rsaSigned =
        sign("example.org", keyText(recordBytes({rsaPkcs8.begin(), rsaPkcs8.end()}, "RSA")).c_str(), 0x19, kHash);
    ASSERT_TRUE(rsaSigned.success) << rsaSigned.error;
    auto pub = rsa.publicKey().value();
    // Verified with the generated key's own public part, since no attestation object exists here.
    EXPECT_TRUE(mirelle::crypto::verifyRs256(pub.n, pub.e, concat({rsaSigned.authData, kHash}), rsaSigned.signature));
}

// Every failure comes back inside the response, with the step and the error's name.
TEST(Assertion, FailureMessages) {
    // A lone 0xFF byte cannot start UTF-8; the final 0 ends the C string.
    const char invalidUtf8[] = {static_cast<char>(0xFF), 'A', 'A', 'A', 0};
    struct Case {
        const char* name;
        std::string keyText;
        std::string messageStart;
    } cases[] = {
        {"20-byte ES256 scalar", keyText(recordBytes(repeat(0x11, 20), "ES256")), "Error signing data: Ed25519Error("},
        {"48-byte scalar of zeros", keyText(recordBytes(repeat(0, 48), "ES384")), "Error signing data: Ed25519Error("},
        {"no key_alg", keyText(recordBytes(repeat(0x11, 32), "")), "Error signing data: AlgorithmNotSupported"},
        {"RS1", keyText(recordBytes(repeat(0x11, 32), "RS1")), "Error signing data: AlgorithmNotSupported"},
        {"33-byte Ed25519 key", keyText(recordBytes(repeat(0x11, 33), "Ed25519")),
         "Error signing data: Ed25519PKCS8Error("},
        {"RSA key that is no key", keyText(recordBytes(repeat(0x30, 40), "RSA")),
         "Error signing data: Ed25519PKCS8Error("},
        {"not base64", "%%%%", "Error signing data: Base64Error("},
        {"base64 of no record", keyText(textBytes("hello")), "Error signing data: CborCodecError("},
        {"not UTF-8 (reads as empty)", invalidUtf8, "Error signing data: CborCodecError("},
        {"empty", "", "Error signing data: CborCodecError("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = sign("example.org", c.keyText.c_str(), 0x19, kHash);
        EXPECT_FALSE(s.success);
        // rfind from position 0 can only match at the start, so this checks that the error begins
        // with messageStart.
        EXPECT_EQ(s.error.rfind(c.messageStart, 0), 0u) << s.error;
        // A failure leaves both byte outputs empty.
        EXPECT_TRUE(s.authData.empty());
        EXPECT_TRUE(s.signature.empty());
    }
    // Exactly the name when nothing is carried.
    EXPECT_EQ(sign("example.org", keyText(recordBytes(repeat(0x11, 32), "")).c_str(), 0x19, kHash).error,
              "Error signing data: AlgorithmNotSupported");
    // An empty key text ends the CBOR input at once.
    EXPECT_NE(sign("example.org", "", 0x19, kHash).error.find("EOF while parsing a value"), std::string::npos);
}

// An assertion for no relying party would be a signature nobody asked for, reported as success.
TEST(Assertion, RefusedArguments) {
    auto created = create({-7});
    // 0xC0 0xAF is an overlong UTF-8 form and not valid text. It gets the same error as the empty
    // relying-party id, under the auth data step rather than argument reading.
    const char invalidUtf8[] = {'e', static_cast<char>(0xC0), static_cast<char>(0xAF), 0};
    for (const char* rpId : {"", invalidUtf8}) {
        auto s = sign(rpId, created->privateKey.c_str(), 0x19, kHash);
        EXPECT_FALSE(s.success);
        EXPECT_EQ(s.error, "Error generating auth data: RpIdOrOriginRequired");
        EXPECT_TRUE(s.authData.empty());
    }
    // A null text is not read at all.
    auto nullRp = sign(nullptr, created->privateKey.c_str(), 0x19, kHash);
    EXPECT_FALSE(nullRp.success);
    EXPECT_EQ(nullRp.error, "Error reading arguments: a null text");
    EXPECT_TRUE(nullRp.authData.empty());
    auto nullKey = sign("example.org", nullptr, 0x19, kHash);
    EXPECT_FALSE(nullKey.success);
    EXPECT_EQ(nullKey.error, "Error reading arguments: a null text");
    // A null hash pointer with a length is refused rather than read.
    AuthenticatorRequestResponse* r =
        generate_credential_request_response("example.org", created->privateKey.c_str(), 0x19, nullptr, 32);
    // Even a refused call returns a response object, which must still be freed.
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(is_success(r));
    request_response_free(r);
}

TEST(Assertion, HandlesAndSlices) {
    // Each accessor takes a null handle and returns false, a null pointer or zero length, and both
    // free calls accept null.
    EXPECT_FALSE(is_success(nullptr));
    EXPECT_EQ(get_auth_data_from_response(nullptr).data, nullptr);
    EXPECT_EQ(get_auth_data_from_response(nullptr).len, 0u);
    EXPECT_EQ(get_signature_from_response(nullptr).data, nullptr);
    EXPECT_EQ(get_attestation_object_from_response(nullptr).data, nullptr);
    EXPECT_EQ(get_error_message(nullptr), nullptr);
    EXPECT_EQ(get_private_key_from_response(nullptr), nullptr);
    response_free(nullptr);
    request_response_free(nullptr);

    auto created = create({-7});
    AuthenticatorRequestResponse* ok =
        generate_credential_request_response("example.org", created->privateKey.c_str(), 0x19, kHash.data(), 32);
    // The error text is a separate string the caller releases with mirelle_string_free. On success
    // it is empty, not null.
    char* none = get_error_message(ok);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    mirelle_string_free(none);
    request_response_free(ok);

    // An empty key text with a null hash of length 0 gives a failed response.
    AuthenticatorRequestResponse* failed = generate_credential_request_response("example.org", "", 0x19, nullptr, 0);
    ASSERT_NE(failed, nullptr);
    // Empty arrays still have a data pointer.
    EXPECT_NE(get_auth_data_from_response(failed).data, nullptr);
    EXPECT_EQ(get_auth_data_from_response(failed).len, 0u);
    EXPECT_NE(get_signature_from_response(failed).data, nullptr);
    request_response_free(failed);
}
