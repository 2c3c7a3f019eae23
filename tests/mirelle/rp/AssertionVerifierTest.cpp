// The assertion verifier against assertions of the library's own authenticator, bent one step at a time.

#include <gtest/gtest.h>

#include "mirelle/webauthn/server/CredentialCreationVerifier.h"
#include "mirelle/webauthn/server/CredentialRequestVerifier.h"
#include "mirelle/webauthn/server/SignatureChecks.h"
#include "tests/mirelle/rp/OwnAuthenticator.h"

using namespace mirelle;
using namespace mirelle::test;
using namespace mirelle::webauthn;
using server::CredentialCreationVerifier;
using server::CredentialRequestVerifier;

namespace {

// The user handle every signed assertion here is expected to carry; outcome passes it to the
// verifier as the expected handle.
const std::vector<std::uint8_t> kUserHandle = {0x75, 0x73, 0x65, 0x72, 0x2d, 0x31};

// Keeps the authenticator's registration, which holds the private key used to sign later
// assertions, together with the public key the relying party stored for it.
struct Registered {
    OwnRegistration reg;
    CredentialPublicKey key;
};

// Runs the registration through the creation verifier, so every later assertion is checked against
// a public key in the form the verifier itself produced.
Registered registered(CoseAlgorithmIdentifier alg) {
    auto reg = ownRegistration(alg);
    auto result = CredentialCreationVerifier(reg.credential, reg.options, kOrigin).verify();
    EXPECT_TRUE(result.has_value()) << result.error().message();
    return {std::move(reg), result->public_key};
}

// Returns an empty string on success and the error message otherwise, so each case compares a
// single string; stored is the sign count kept by the relying party and cross-origin requests stay
// refused unless asked for.
std::string outcome(const PublicKeyCredential& credential, const CredentialPublicKey& key,
                    const PublicKeyCredentialRequestOptions& options, std::uint32_t stored = 0,
                    const std::string& origin = kOrigin, bool allowCrossOrigin = false) {
    // The expected user handle is always kUserHandle here, so a case that changes the handle in
    // the response must fail the handle check.
    CredentialRequestVerifier verifier(credential, key, options, origin, kUserHandle, stored);
    verifier.set_allow_cross_origin(allowCrossOrigin);
    auto result = verifier.verify();
    return result ? std::string() : result.error().message();
}

} // namespace

TEST(AssertionVerifier, OwnAuthenticatorAssertionsVerifyForEveryAlgorithm) {
    // Covers one algorithm of each key kind the authenticator can create: two elliptic curves,
    // Ed25519 and RSA.
    for (const auto alg : {CoseAlgorithmIdentifier::ES256, CoseAlgorithmIdentifier::ES384,
                           CoseAlgorithmIdentifier::Ed25519, CoseAlgorithmIdentifier::RSA}) {
        SCOPED_TRACE(static_cast<int>(alg));
        const auto [reg, key] = registered(alg);
        // Both user-present and user-verified flags are set, so the verifier below can require
        // user verification and still accept.
        auto raw = WebauthnAuthenticator::generate_credential_request_response(
            kCredentialId, kUp | kUv, ownRequestOptions(), kOrigin, kUserHandle, reg.privateKey);
        ASSERT_TRUE(raw.has_value());
        CredentialRequestVerifier verifier(PublicKeyCredential::from_raw(std::move(*raw)), key,
                                           ownRequestOptions(UserVerificationRequirement::Required), kOrigin,
                                           kUserHandle, 0);
        auto result = verifier.verify();
        ASSERT_TRUE(result.has_value()) << result.error().message();
        // No counter was set when signing, so the reported count is zero; an assertion carries no
        // AAGUID, which is only part of registration data.
        EXPECT_EQ(result->sign_count, 0u);
        EXPECT_TRUE(result->user_verified);
        EXPECT_FALSE(result->aaguid.has_value());
        // Verifying again gives the same.
        EXPECT_EQ(verifier.verify(), result);
    }
}

TEST(AssertionVerifier, RefusesEachBrokenStep) {
    const auto [reg, key] = registered(CoseAlgorithmIdentifier::ES256);
    // The baseline: one properly signed assertion that every case below changes in exactly one
    // way, so each error message names the single check that failed.
    const auto good = signedAssertion(reg, kUp, 0, clientDataJson("webauthn.get"), kRpId, kUserHandle);
    ASSERT_EQ(outcome(good, key, ownRequestOptions()), "");

    auto noResponse = good;
    noResponse.response.reset();
    auto noSignature = good;
    noSignature.response->signature.reset();
    auto noAuthData = good;
    noAuthData.response->authenticator_data.reset();
    auto otherHandle = good;
    otherHandle.response->user_handle = standardBase64({0x01});
    auto unreadableHandle = good;
    unreadableHandle.response->user_handle = "not base64!";
    auto otherId = good;
    otherId.id = urlBase64({0x01, 0x02});
    auto badSignature = good;
    // The signature is decoded to bytes, one bit of byte 10 is flipped and the bytes are
    // re-encoded, so the text stays valid base64 while the signature no longer verifies.
    auto sig = anyBase64(*badSignature.response->signature);
    sig[10] ^= 0x01;
    badSignature.response->signature = standardBase64(sig);

    auto withTransports = ownRequestOptions();
    // The allowed descriptor keeps the same id but now lists a transport; the test expects this to
    // be refused with the same message as a credential that is not allowed at all.
    withTransports.allow_credentials[0].transports = std::vector{AuthenticatorTransport::Usb};
    auto noneAllowed = ownRequestOptions();
    noneAllowed.allow_credentials.clear();
    auto otherChallenge = ownRequestOptions();
    // A challenge other than the one the client data was built with, so only the challenge
    // comparison can fail.
    otherChallenge.challenge = "AAECAwQFBgcICQoLDA0OEA";
    auto otherRp = ownRequestOptions();
    otherRp.rp_id = "evil.example";
    auto uvRequired = ownRequestOptions(UserVerificationRequirement::Required);

    struct Case {
        const char* name;
        PublicKeyCredential credential;
        PublicKeyCredentialRequestOptions options;
        std::string origin;
        std::string expected;
    };
    const auto options = ownRequestOptions();
    // Each row pairs a changed credential or changed options with the exact message expected, so
    // any change to the order of checks or to a message text shows up here.
    const std::vector<Case> cases = {
        {"no response", noResponse, options, kOrigin, "Client data must be present for verification"},
        {"no signature", noSignature, options, kOrigin, "Client data must be present for verification"},
        {"no authenticator data", noAuthData, options, kOrigin, "Attestation object must be present for verification"},
        {"allowed with transports", good, withTransports, kOrigin, "Specified credential is not allowed"},
        {"nothing allowed", good, noneAllowed, kOrigin, "Specified credential is not allowed"},
        {"another credential", otherId, options, kOrigin, "Specified credential is not allowed"},
        {"another user", otherHandle, options, kOrigin, "User handles do not match"},
        // A handle that does not decode names no user, so not the expected one either.
        {"unreadable user handle", unreadableHandle, options, kOrigin, "User handles do not match"},
        {"creation client data", withClientData(good, clientDataJson("webauthn.create")), options, kOrigin,
         "Request type must be webauthn.get"},
        {"another challenge", good, otherChallenge, kOrigin, "Challenges do not match"},
        {"origin with a trailing slash", good, options, kOrigin + "/", "Wrong origin"},
        {"another relying party", good, otherRp, kOrigin, "Wrong rp ID"},
        {"user not present", signedAssertion(reg, kUv, 0, clientDataJson("webauthn.get")), options, kOrigin,
         "Missing user present flag"},
        {"user not verified", good, uvRequired, kOrigin, "Missing user verified flag"},
        {"signature altered", badSignature, options, kOrigin, "Invalid public key or signature"},
        // Client data that still reads the same but is not what was signed.
        {"client data not the signed one",
         withClientData(good, clientDataJson("webauthn.get").substr(0, clientDataJson("webauthn.get").size() - 1) +
                                  R"(,"extra":1})"),
         options, kOrigin, "Invalid public key or signature"},
        // Signed for another relying party, presented to this one.
        {"signed for another rp id", signedAssertion(reg, kUp, 0, clientDataJson("webauthn.get"), "evil.example"),
         options, kOrigin, "Wrong rp ID"},
    };
    // Stored sign count 0 and the default cross-origin setting are used for every case, so no case
    // fails on the counter or on cross-origin.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.credential, key, c.options, 0, c.origin), c.expected) << c.name;
}

TEST(AssertionVerifier, RelyingPartyIdFromTheOriginWhenTheOptionsHaveNone) {
    const auto [reg, key] = registered(CoseAlgorithmIdentifier::ES256);
    const std::string origin = "https://example.com:8443";
    auto options = ownRequestOptions();
    // With no relying party id in the options, the verifier has only the origin to derive the
    // expected id from.
    options.rp_id.reset();
    const auto assertion = signedAssertion(reg, kUp, 0, clientDataJson("webauthn.get", kChallenge, origin));
    EXPECT_EQ(outcome(assertion, key, options, 0, origin), "");
    const auto elsewhere =
        signedAssertion(reg, kUp, 0, clientDataJson("webauthn.get", kChallenge, origin), "other.example");
    EXPECT_EQ(outcome(elsewhere, key, options, 0, origin), "Wrong rp ID");
}

// The cases encode the counter rule: both zero passes, a received count above the stored one
// passes, and once the stored count is non-zero anything equal or lower, including 0, is refused.
TEST(AssertionVerifier, CounterMustMoveForwardOnceEitherSideKeepsOne) {
    const auto [reg, key] = registered(CoseAlgorithmIdentifier::ES256);
    const std::string cloned = "Sign count is inconsistent, might be a cloned key";
    struct Case {
        std::uint32_t stored, received;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, 0, ""}, // an authenticator that keeps no counter
        {0, 3, ""},     {5, 6, ""},
        {5, 4, cloned}, {5, 5, cloned}, // the same non-zero counter twice is a replay or a clone
        {5, 0, cloned}, {0xFFFFFFFE, 0xFFFFFFFF, ""},
    };
    for (const auto& c : cases) {
        const auto assertion = signedAssertion(reg, kUp, c.received, clientDataJson("webauthn.get"));
        // An empty expected user handle is passed here, unlike in outcome; these assertions are
        // signed without the handle argument.
        CredentialRequestVerifier verifier(assertion, key, ownRequestOptions(), kOrigin, {}, c.stored);
        auto result = verifier.verify();
        EXPECT_EQ(result ? std::string() : result.error().message(), c.expected) << c.stored << " " << c.received;
        if (result) {
            // On success the verifier reports the received count, which the relying party is to
            // store for the next check.
            EXPECT_EQ(result->sign_count, c.received);
        }
    }
}

TEST(AssertionVerifier, CrossOriginOnlyWhereAllowed) {
    const auto [reg, key] = registered(CoseAlgorithmIdentifier::ES256);
    // The last argument marks the client data as cross-origin; the same assertion is refused by
    // default and accepted only after set_allow_cross_origin(true).
    const auto framed = signedAssertion(reg, kUp, 0, clientDataJson("webauthn.get", kChallenge, kOrigin, true));
    EXPECT_EQ(outcome(framed, key, ownRequestOptions()), "Cross-origin requests are not allowed");
    EXPECT_EQ(outcome(framed, key, ownRequestOptions(), 0, kOrigin, true), "");
}

TEST(AssertionVerifier, KeyAndAlgorithmMustFit) {
    const auto [reg, key] = registered(CoseAlgorithmIdentifier::ES256);
    const auto assertion = signedAssertion(reg, kUp, 0, clientDataJson("webauthn.get"));
    // An ES256 key said to be on P-384.
    auto wrongCurve = key;
    // The key stays an EC2 ES256 key but its curve is changed to P-384, and the verifier refuses
    // the combination before trying the signature.
    std::get<CoseKeyInfo::EC2>(wrongCurve.key_info.kind).curve = cose::kCurveP384;
    EXPECT_EQ(outcome(assertion, wrongCurve, ownRequestOptions()), "Unsupported algorithm");
    auto rs1 = key;
    // -65535 is the number the builder test assigns to CoseAlgorithmIdentifier::RS1; the verifier
    // reports it as unsupported.
    rs1.alg = -65535;
    EXPECT_EQ(outcome(assertion, rs1, ownRequestOptions()), "Unsupported algorithm");
    auto noPoint = key;
    // An EC2 key whose coordinates are replaced by Coordinates::None gets its own message instead
    // of a signature failure.
    std::get<CoseKeyInfo::EC2>(noPoint.key_info.kind).coords = Coordinates::None{};
    EXPECT_EQ(outcome(assertion, noPoint, ownRequestOptions()), "Expected coordinates found nothing");
    // Another key of the same kind.
    const auto other = registered(CoseAlgorithmIdentifier::ES256).key;
    EXPECT_EQ(outcome(assertion, other, ownRequestOptions()), "Invalid public key or signature");
}

TEST(AssertionVerifier, RsaKeysBelow2048BitsAreRefused) {
    // OpenSSL generates a fresh 1024-bit RSA key, half the minimum size the verifier accepts.
    crypto::PkeyPtr small(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    BIGNUM *n = nullptr, *e = nullptr;
    // EVP_PKEY_get_bn_param allocates each BIGNUM, which is why both are released with BN_free
    // once copied out.
    EVP_PKEY_get_bn_param(small.get(), "n", &n);
    EVP_PKEY_get_bn_param(small.get(), "e", &e);
    std::vector<std::uint8_t> nBytes(static_cast<std::size_t>(BN_num_bytes(n))),
        eBytes(static_cast<std::size_t>(BN_num_bytes(e)));
    // BN_bn2bin writes big-endian bytes, the form the modulus and exponent take in an RSA
    // CoseKeyInfo.
    BN_bn2bin(n, nBytes.data());
    BN_bn2bin(e, eBytes.data());
    BN_free(n);
    BN_free(e);
    // -257 is the number the builder test gives CoseAlgorithmIdentifier::RSA.
    const CredentialPublicKey key{3, -257, CoseKeyInfo::Rsa{nBytes, eBytes}};
    // The 128 zero bytes only fill the signature argument; the expected message is the size
    // refusal, so the key size is rejected before any signature is checked.
    auto checked = server::verify_assertion_signature(key, textBytes("message"), std::vector<std::uint8_t>(128));
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message(), "RSA public key is smaller than 2048 bits");
    EXPECT_EQ(checked.error().kind(), Error::Kind::Other);
}
