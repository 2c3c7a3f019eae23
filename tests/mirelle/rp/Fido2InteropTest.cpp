// Interoperation with python-fido2 as the other relying party and as the other client: its Fido2Server accepts
// what the library's authenticator answers to options from the library's builders, and the library's verifiers
// accept what python-fido2 builds and signs, and refuse it once it is changed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mirelle/webauthn/server/CredentialCreationVerifier.h"
#include "mirelle/webauthn/server/CredentialRequestVerifier.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/rp/OwnAuthenticator.h"
#include "tests/support/TestSupport.h"

using namespace mirelle;
using namespace mirelle::test;
using namespace mirelle::webauthn;
using nlohmann::json;

namespace {

// The peer is always run with this interpreter, so the skip check and the runs use the same Python
// and installed packages.
constexpr const char* kPython = "/usr/bin/python3";

// Checks that the interpreter exists and can import both fido2.server and cryptography, so a
// machine without them skips these tests instead of failing.
bool havePeer() {
    return keel::test::haveProgram(kPython) &&
           keel::test::runProcess({kPython, "-c", "import fido2.server, cryptography"}).exitCode == 0;
}

// A macro rather than a function because GTEST_SKIP returns from the function it is written in,
// and here that must be the test body.
#define PEER_OR_SKIP()                                                                                                 \
    if (!havePeer())                                                                                                   \
    GTEST_SKIP() << "python3-fido2 is not installed for /usr/bin/python3"

// Runs the peer script in the given mode with the input as JSON on standard input and parses its
// standard output; output that is not JSON makes json::parse throw, failing the test.
json runPeer(const std::string& mode, const json& input) {
    const auto script = (keel::test::sourceDir() / "tests/mirelle/rp/fido2_rp.py").string();
    const auto result = keel::test::runProcess({kPython, script, mode}, input.dump());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return json::parse(result.out);
}

// Hex-encodes the byte fields of one assertion for the peer; the raw credential id is sent rather
// than its base64 text.
json assertionJson(const PublicKeyCredentialRaw& raw) {
    return {{"credential_id", toHex(raw.raw_id)},
            {"clientDataJSON", toHex(raw.response->client_data_json)},
            {"authenticatorData", toHex(*raw.response->authenticator_data)},
            {"signature", toHex(*raw.response->signature)}};
}

// Turns the peer's hex fields into the base64 text the verifiers read: standard base64 for
// response fields and URL-safe base64 for the id; a registration carries attestationObject, an
// assertion carries authenticatorData with its signature.
PublicKeyCredential credentialFromPeer(const std::string& idHex, const json& parts) {
    AuthenticatorAttestationResponse response;
    response.client_data_json = standardBase64(hex(parts.at("clientDataJSON").get<std::string>()));
    if (parts.contains("attestationObject"))
        response.attestation_object = standardBase64(hex(parts.at("attestationObject").get<std::string>()));
    if (parts.contains("authenticatorData")) {
        response.authenticator_data = standardBase64(hex(parts.at("authenticatorData").get<std::string>()));
        response.signature = standardBase64(hex(parts.at("signature").get<std::string>()));
    }
    return {urlBase64(hex(idHex)), response};
}

} // namespace

TEST(Fido2Interop, Fido2ServerAcceptsWhatOurAuthenticatorAnswersToOurOptions) {
    PEER_OR_SKIP();
    // (python-fido2 0.9 verifies no ES384 signatures, so that algorithm is left out here.)
    for (const auto alg :
         {CoseAlgorithmIdentifier::ES256, CoseAlgorithmIdentifier::Ed25519, CoseAlgorithmIdentifier::RSA}) {
        SCOPED_TRACE(static_cast<int>(alg));
        // The options list only the algorithm under test and require user verification, so the
        // created credential uses that algorithm.
        const auto creation = ownCreationOptions({alg}, UserVerificationRequirement::Required);
        auto created = WebauthnAuthenticator::generate_credential_creation_response(creation, kOwnAaguid, kCredentialId,
                                                                                    kOrigin, kUp | kUv | kAt);
        ASSERT_TRUE(created.has_value());
        // The private key bytes are copied into a string, the form the request generator takes
        // them in.
        const std::string key(created->private_key.begin(), created->private_key.end());

        const auto request = ownRequestOptions(UserVerificationRequirement::Required);
        auto good = WebauthnAuthenticator::generate_credential_request_response(kCredentialId, kUp | kUv, request,
                                                                                kOrigin, std::nullopt, key);
        // Signed with only user presence, in answer to options built without a user verification
        // requirement, so the peer, which requires verification, must refuse it.
        auto notVerified = WebauthnAuthenticator::generate_credential_request_response(
            kCredentialId, kUp, server::CredentialRequestBuilder().challenge(kChallenge).rp(kRpId).build().value(),
            kOrigin, std::nullopt, key);
        ASSERT_TRUE(good && notVerified);
        auto tampered = *good;
        // Flipping one bit of the last signature byte leaves the assertion well formed but with a
        // signature that fails.
        tampered.response->signature->back() ^= 0x01;

        // One registration and three assertions go to the peer in a single run; it answers with a
        // "registered" flag and one verdict per assertion in the same order.
        const json input = {
            {"rp_id", kRpId},
            {"origin", kOrigin},
            {"challenge", creation.challenge},
            {"user_verification", "required"},
            {"registration",
             {{"clientDataJSON", toHex(created->credential.response->client_data_json)},
              {"attestationObject", toHex(*created->credential.response->attestation_object)}}},
            {"assertions", {assertionJson(*good), assertionJson(notVerified.value()), assertionJson(tampered)}}};
        const auto verdict = runPeer("server", input);
        ASSERT_TRUE(verdict.at("registered").get<bool>()) << verdict.at("error");
        const auto& assertions = verdict.at("assertions");
        EXPECT_EQ(assertions.at(0), true);
        // EXPECT_NE against true accepts any verdict other than true, such as false or an error
        // text, as a refusal.
        EXPECT_NE(assertions.at(1), true); // user verification was required
        EXPECT_NE(assertions.at(2), true);
    }
}

TEST(Fido2Interop, OurVerifiersAcceptWhatFido2Builds) {
    PEER_OR_SKIP();
    // In client mode the peer builds and signs registrations and assertions itself for the given
    // relying party, origin and challenge, returning one entry per case.
    const auto cases = runPeer("client", {{"rp_id", kRpId}, {"origin", kOrigin}, {"challenge", kChallenge}});
    ASSERT_EQ(cases.size(), 18u);
    auto options = ownCreationOptions(
        {CoseAlgorithmIdentifier::ES256, CoseAlgorithmIdentifier::Ed25519, CoseAlgorithmIdentifier::RSA});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const auto idHex = c.at("credential_id").get<std::string>();
        server::CredentialCreationVerifier registration(credentialFromPeer(idHex, c), options, kOrigin);
        auto registered = registration.verify();
        ASSERT_TRUE(registered.has_value()) << registered.error().message();
        // The verifier holds an attestation certificate exactly when the peer reports that case as
        // attested.
        EXPECT_EQ(registration.get_cert().has_value(), c.at("attested").get<bool>());

        auto request = server::CredentialRequestBuilder()
                           .challenge(kChallenge)
                           .rp(kRpId)
                           .allow_credential(urlBase64(hex(idHex)))
                           .build();
        server::CredentialRequestVerifier assertion(credentialFromPeer(idHex, c.at("assertion")),
                                                    registered->public_key, *request, kOrigin, {}, 0);
        auto asserted = assertion.verify();
        ASSERT_TRUE(asserted.has_value()) << asserted.error().message();
        // The peer's assertions carry a count of 1; with stored count 0 that is a forward move and
        // is reported back as is.
        EXPECT_EQ(asserted->sign_count, 1u);

        // The same assertion against another origin, and with its signature changed.
        server::CredentialRequestVerifier elsewhere(credentialFromPeer(idHex, c.at("assertion")),
                                                    registered->public_key, *request, "https://evil.example", {}, 0);
        EXPECT_EQ(elsewhere.verify().error().message(), "Wrong origin");
        auto changed = c.at("assertion");
        auto sig = hex(changed.at("signature").get<std::string>());
        // One bit in the middle byte of the decoded signature is flipped and the bytes are
        // re-encoded as hex, so only signature verification can reject it.
        sig[sig.size() / 2] ^= 0x01;
        changed["signature"] = toHex(sig);
        server::CredentialRequestVerifier forged(credentialFromPeer(idHex, changed), registered->public_key, *request,
                                                 kOrigin, {}, 0);
        EXPECT_EQ(forged.verify().error().message(), "Invalid public key or signature");
    }
}
