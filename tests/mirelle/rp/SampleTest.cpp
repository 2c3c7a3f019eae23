// The public samples through both verifiers: the W3C vectors, real-device registrations and assertion pairs, the
// authentication-only samples and the must-reject cases, each passing or failing for its stated reason.

#include <gtest/gtest.h>

#include "mirelle/webauthn/server/CredentialCreationVerifier.h"
#include "mirelle/webauthn/server/CredentialRequestVerifier.h"
#include "tests/mirelle/RpTestData.h"
#include "tests/mirelle/rp/RpSamples.h"
#include "tests/support/TestSupport.h"

using namespace mirelle;
using namespace mirelle::test;
using webauthn::server::CredentialCreationVerifier;
using webauthn::server::CredentialRequestVerifier;

namespace {

// One registration sample and what verify() must produce for it. An empty expected string means
// success, because outcome() maps success to empty text.
struct RegistrationCase {
    const char* file;
    std::string expected; // empty: verifies; otherwise the error's message text
};

// What each registration sample verifies as without trust anchors.
const std::vector<RegistrationCase> kRegistrations = {
    {"spec_none_es256.json", ""},
    {"spec_none_es256_long_credential_id.json", ""},
    {"spec_none_es256_crossorigin.json", "Cross-origin requests are not allowed"},
    {"spec_none_es256_toporigin.json", "Cross-origin requests are not allowed"},
    // Packed attestation without a certificate (self attestation) is not supported.
    {"spec_packed_self_es256.json", "Ecdaaa certificate is not supported"},
    {"reg_packed_self_es256_simplewebauthn.json", "Ecdaaa certificate is not supported"},
    {"spec_packed_full_es256.json", ""},
    {"spec_packed_full_es384.json", ""},
    {"spec_packed_full_eddsa.json", ""},
    // Keys the COSE reader refuses: P-521, and RSA moduli other than 2048 bits.
    {"spec_packed_full_es512.json", "Cose key type not supported"},
    {"spec_packed_full_rs256.json", "Invalid RSA"},
    // The synthetic AIK names a TPM maker outside the accepted list (id:00000000).
    {"spec_tpm_es256.json", "Requirements for Subject Alternative Name certificate extension are not met"},
    {"spec_android_key_es256.json", ""},
    {"spec_fido_u2f_es256.json", ""},
    {"reg_packed_full_es256_yubikey5_firefox.json", ""},
    {"reg_tpm_ecc_es256_webauthnio.json", ""},
    {"reg_tpm_rsa_rs256_surface_pro4.json", ""},
    {"reg_tpm_rsa_rs256_windows_hello.json", ""},
    {"reg_android_key_pixel8a.json", ""},
    {"reg_fido_u2f_yubikey_firefox.json", ""},
    {"reg_none_es256_pywebauthn.json", ""},
    {"reg_none_rs256_simplewebauthn.json", ""},
    {"pair_packed_es256_yubikey5nfc.json", ""},
    {"pair_fido_u2f_es256_yubikey_neo.json", ""},
    {"pair_none_es256_largeblob.json", ""},
};

// Pair files nest the registration under "registration", while registration-only files hold its
// fields at the top. The returned reference points into file, so file must outlive it.
const nlohmann::json& registrationOf(const nlohmann::json& file) {
    return file.contains("registration") ? file.at("registration") : file;
}

// An rp_id in the block wins over the file's one; nlohmann's at() throws if neither holds one.
std::string rpIdOf(const nlohmann::json& file, const nlohmann::json& block) {
    return block.contains("rp_id") ? block.at("rp_id").get<std::string>() : file.at("rp_id").get<std::string>();
}

// Turns a result into text that can be compared: empty on success, otherwise the error message. An
// unexpected success and an unexpected error both show up as a plain string difference.
std::string outcome(const std::expected<webauthn::server::CredentialCreationResult, webauthn::Error>& r) {
    return r ? std::string() : r.error().message();
}

} // namespace

// No trust anchors are set here, so attestation chains are not validated and each row's outcome
// comes from the statement and client data alone.
TEST(RpSamples, RegistrationsVerifyAsStated) {
    KEEL_TESTDATA_OR_SKIP(data);
    for (const auto& c : kRegistrations) {
        // Tags every failure inside the loop with the sample's file name.
        SCOPED_TRACE(c.file);
        const auto file = readJson(data / "webauthn" / c.file);
        const auto& reg = registrationOf(file);
        CredentialCreationVerifier verifier(registrationCredential(reg), creationOptions(reg, rpIdOf(file, reg)),
                                            reg.at("expected_origin").get<std::string>());
        const auto result = verifier.verify();
        // EXPECT rather than ASSERT, so one wrong row does not stop the remaining rows from being
        // checked.
        EXPECT_EQ(outcome(result), c.expected);
        if (!result)
            continue;
        // What the sample says the authenticator data holds.
        const auto& expected = reg.at("expected");
        EXPECT_EQ(result->public_key, coseKey(expected.at("credential_public_key_cose_b64url").get<std::string>()));
        if (expected.contains("sign_count")) {
            EXPECT_EQ(result->sign_count, expected.at("sign_count").get<std::uint32_t>());
        }
        if (expected.contains("UV")) {
            EXPECT_EQ(result->user_verified, expected.at("UV").get<bool>());
        }
        if (expected.contains("aaguid_hex")) {
            // The AAGUID is text in 8-4-4-4-12 groups; removing the hyphens leaves bare hex digits
            // to compare with aaguid_hex.
            std::string hexText = *result->aaguid;
            std::erase(hexText, '-');
            EXPECT_EQ(hexText, expected.at("aaguid_hex").get<std::string>());
        }
        // A statement with certificates keeps its first one; none and tpm keep nothing.
        const std::string fmt = expected.at("fmt").get<std::string>();
        // get_cert is read after verify(), because the verifier only keeps a certificate once
        // verify() has handled the statement.
        const auto cert = verifier.get_cert();
        if (fmt == "packed" || fmt == "fido-u2f" || fmt == "android-key") {
            ASSERT_TRUE(cert.has_value());
            // x5cOf lists the certificates in the attestation statement and front() is the first
            // one; the kept certificate must equal it byte for byte.
            EXPECT_EQ(cert->der(), x5cOf(anyBase64(reg.at("attestationObject_b64url").get<std::string>())).front());
        } else {
            ASSERT_FALSE(cert.has_value());
            // Formats with nothing kept report this exact message rather than an empty error.
            EXPECT_EQ(cert.error().message(), "certificate is missing or has not been verified yet");
        }
    }
}

// The two cross-origin samples refused in the table above pass once the flag is set before
// verify(), so the flag alone decides their outcome.
TEST(RpSamples, CrossOriginRegistrationsPassWhereTheRelyingPartyAllowsThem) {
    KEEL_TESTDATA_OR_SKIP(data);
    for (const char* name : {"spec_none_es256_crossorigin.json", "spec_none_es256_toporigin.json"}) {
        const auto file = readJson(data / "webauthn" / name);
        const auto& reg = registrationOf(file);
        CredentialCreationVerifier verifier(registrationCredential(reg), creationOptions(reg, rpIdOf(file, reg)),
                                            reg.at("expected_origin").get<std::string>());
        verifier.set_allow_cross_origin(true);
        // There is no SCOPED_TRACE here, so the name is streamed into the failure message instead.
        EXPECT_TRUE(verifier.verify().has_value()) << name;
    }
}

TEST(RpSamples, AttestationChainsAgainstTheTrustAnchors) {
    KEEL_TESTDATA_OR_SKIP(data);
    // Anchors are looked up by name; at() throws if a row names an anchor that was not loaded.
    const auto anchors = trustAnchors(data / "webauthn");
    struct Case {
        const char* file;
        const char* anchor;
        std::optional<std::chrono::system_clock::time_point> at; // now when absent
        std::string expected;
    };
    // Shared by the two rows checked at the current time whose chains have expired.
    const std::string expired = "Invalid certificate: Certificate chain is not trusted: certificate has expired";
    const std::vector<Case> cases = {
        {"spec_packed_full_es256.json", "webauthn_spec_test_vectors_ca", std::nullopt, ""},
        {"spec_fido_u2f_es256.json", "webauthn_spec_test_vectors_ca", std::nullopt, ""},
        {"spec_android_key_es256.json", "webauthn_spec_test_vectors_ca", std::nullopt, ""},
        {"reg_packed_full_es256_yubikey5_firefox.json", "yubico_u2f_root_ca_457200631", std::nullopt, ""},
        {"pair_fido_u2f_es256_yubikey_neo.json", "yubico_u2f_root_ca_457200631", std::nullopt, ""},
        {"reg_tpm_ecc_es256_webauthnio.json", "microsoft_tpm_root_ca_2014", utc(2026, 12, 16), ""},
        {"reg_tpm_rsa_rs256_windows_hello.json", "microsoft_tpm_root_ca_2014", utc(2026, 12, 16), ""},
        // Expired chains fail at today's date and pass at a time when they were valid.
        {"reg_tpm_rsa_rs256_surface_pro4.json", "microsoft_tpm_root_ca_2014", std::nullopt, expired},
        {"reg_tpm_rsa_rs256_surface_pro4.json", "microsoft_tpm_root_ca_2014", utc(2024, 6, 1), ""},
        {"reg_android_key_pixel8a.json", "google_hardware_attestation_root_2", std::nullopt, expired},
        {"reg_android_key_pixel8a.json", "google_hardware_attestation_root_2", utc(2025, 1, 8), ""},
        // A genuine chain under a root the relying party does not trust.
        {"reg_packed_full_es256_yubikey5_firefox.json", "webauthn_spec_test_vectors_ca", std::nullopt,
         "Invalid certificate: Certificate chain is not trusted: unable to get local issuer certificate"},
        {"spec_packed_full_es256.json", "microsoft_tpm_root_ca_2014", std::nullopt,
         "Invalid certificate: Certificate chain is not trusted: unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = readJson(data / "webauthn" / c.file);
        const auto& reg = registrationOf(file);
        CredentialCreationVerifier verifier(registrationCredential(reg), creationOptions(reg, rpIdOf(file, reg)),
                                            reg.at("expected_origin").get<std::string>());
        // Exactly one root is trusted per row, so a valid chain under any other root fails with
        // "unable to get local issuer certificate".
        verifier.set_trust_anchors({anchors.at(c.anchor)});
        // Only rows that give a time override the clock; rows without one are validated at the
        // current time.
        if (c.at)
            verifier.set_verification_time(*c.at);
        const auto result = verifier.verify();
        EXPECT_EQ(outcome(result), c.expected);
        // A refused chain keeps no certificate.
        if (!result) {
            EXPECT_FALSE(verifier.get_cert().has_value());
        }
    }
}

// Scans the whole folder rather than a list: a file counts as an assertion sample if it nests an
// "authentication" block or is marked with kind "authentication". The count check at the end keeps
// an empty or renamed folder from passing by checking nothing.
TEST(RpSamples, AssertionsVerifyWithTheRegisteredKey) {
    KEEL_TESTDATA_OR_SKIP(data);
    int verified = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data / "webauthn")) {
        const auto file = readJson(entry.path());
        // value() returns "" when there is no "kind", so such files are skipped unless they carry
        // an authentication block.
        if (!file.contains("authentication") && file.value("kind", "") != "authentication")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto& auth = file.contains("authentication") ? file.at("authentication") : file;
        const std::string alg = auth.at("expected").at("alg").get<std::string>();
        // The credential keys the COSE reader refuses never get registered.
        if (alg == "ES512" || entry.path().filename() == "spec_packed_full_rs256.json")
            continue;
        // Samples that do not mention user verification are checked without requiring it.
        const bool requireUv = auth.value("require_user_verification", false);
        auto key = coseKey(auth.at("credential_public_key_cose_b64url").get<std::string>());
        const auto expectedCount = auth.at("expected").at("sign_count").get<std::uint32_t>();
        CredentialRequestVerifier verifier(assertionCredential(auth), key,
                                           requestOptions(auth, rpIdOf(file, auth), requireUv),
                                           auth.at("expected_origin").get<std::string>(), userHandleOf(auth),
                                           storedCount(auth, expectedCount == 0 ? 0 : expectedCount - 1));
        // Looks for the exact text "crossOrigin":true in the raw JSON, so only that spacing is
        // detected.
        const bool crossOrigin =
            auth.at("clientDataJSON_text").get<std::string>().find("\"crossOrigin\":true") != std::string::npos;
        auto result = verifier.verify();
        // The same verifier is reused: its first verify() must fail as cross-origin, then the flag
        // is set and verify() is called again on the same object.
        if (crossOrigin) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), "Cross-origin requests are not allowed");
            verifier.set_allow_cross_origin(true);
            result = verifier.verify();
        }
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->sign_count, expectedCount);
        EXPECT_EQ(result->user_verified, auth.at("expected").at("UV").get<bool>());
        // An assertion result never carries an AAGUID, unlike a registration result.
        EXPECT_FALSE(result->aaguid.has_value());
        ++verified;
    }
    // At least 17 samples must have reached the checks.
    EXPECT_GE(verified, 17);
}

TEST(RpSamples, NegativeCasesFailForTheirReason) {
    KEEL_TESTDATA_OR_SKIP(data);
    // Each case in the JSON file carries a kind, a raw response, an rp_id, an expected origin and
    // a challenge; the map below gives the exact message expected for each case name.
    const auto cases = readJson(data / "webauthn" / "negative_cases.json").at("cases");
    const std::map<std::string, std::string> expected = {
        {"assertion_signature_does_not_match_stored_key", "Invalid public key or signature"},
        {"assertion_uv_required_but_not_verified", "Missing user verified flag"},
        {"packed_x5c_aaguid_extension_mismatch",
         "Invalid certificate: AAGUID extension does not match the AAGUID of the authenticator data"},
        {"registration_wrong_expected_challenge", "Challenges do not match"},
        {"registration_wrong_expected_origin", "Wrong origin"},
        {"registration_wrong_rp_id", "Wrong rp ID"},
    };
    // The counts must agree, so a case added to the file without a message here fails at once; a
    // name missing from the map would make expected.at throw instead.
    ASSERT_EQ(cases.size(), expected.size());
    for (const auto& c : cases) {
        const std::string name = c.at("name").get<std::string>();
        SCOPED_TRACE(name);
        const auto& response = c.at("response");
        const std::string rpId = c.at("rp_id").get<std::string>();
        const std::string origin = c.at("expected_origin").get<std::string>();
        std::string message;
        if (c.at("kind") == "registration") {
            // Builds a minimal block with the keys the sample helpers read, from the case's raw
            // response fields; the origin is passed directly instead of through the block.
            nlohmann::json reg = {{"clientDataJSON_b64url", response.at("clientDataJSON")},
                                  {"attestationObject_b64url", response.at("attestationObject")},
                                  {"expected_challenge_b64url", c.at("expected_challenge_b64url")}};
            CredentialCreationVerifier verifier(registrationCredential(reg), creationOptions(reg, rpId), origin);
            auto result = verifier.verify();
            ASSERT_FALSE(result.has_value());
            message = result.error().message();
        } else {
            nlohmann::json auth = {{"clientDataJSON_b64url", response.at("clientDataJSON")},
                                   {"authenticatorData_b64url", response.at("authenticatorData")},
                                   {"signature_b64url", response.at("signature")},
                                   {"credential_id_b64url", response.at("id")},
                                   {"expected_challenge_b64url", c.at("expected_challenge_b64url")}};
            const bool requireUv = c.value("require_user_verification", false);
            // The user handle is passed empty, and the stored sign count comes from the case
            // itself.
            CredentialRequestVerifier verifier(assertionCredential(auth),
                                               coseKey(c.at("credential_public_key_cose_b64url").get<std::string>()),
                                               requestOptions(auth, rpId, requireUv), origin, {},
                                               c.at("stored_sign_count_before").get<std::uint32_t>());
            auto result = verifier.verify();
            ASSERT_FALSE(result.has_value());
            message = result.error().message();
            // The UV case is a valid assertion otherwise.
            if (name == "assertion_uv_required_but_not_verified") {
                // The same assertion verified with user verification not required must pass,
                // showing that the flag alone causes the failure above.
                CredentialRequestVerifier relaxed(assertionCredential(auth),
                                                  coseKey(c.at("credential_public_key_cose_b64url").get<std::string>()),
                                                  requestOptions(auth, rpId, false), origin, {},
                                                  c.at("stored_sign_count_before").get<std::uint32_t>());
                EXPECT_TRUE(relaxed.verify().has_value());
            }
        }
        // Both branches leave their error text in message, so a single comparison covers every
        // case.
        EXPECT_EQ(message, expected.at(name));
    }
}
