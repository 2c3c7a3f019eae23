/*
 * Tests the X.509 certificate parser and chain verifier. Certificates taken from stored
 * attestation samples must parse, give back their exact DER, and expose the same
 * SubjectPublicKeyInfo bytes that OpenSSL reads. Malformed inputs must fail with exact error
 * texts, and a to-be-signed algorithm that differs from the outer one must be refused.
 * `verifyChain` is checked against named trust anchors at chosen times. `makeCertificate`
 * generates self-signed certificates with OpenSSL, and `withInnerAlgorithm` rebuilds one with a
 * different inner algorithm identifier.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "mirelle/x509/Certificate.h"
#include "tests/mirelle/RpTestData.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/support/TestSupport.h"
#include "x509/CertificateChecks.h"
#include "x509/Der.h"

using namespace mirelle;
using namespace mirelle::test;

namespace {

// Copies a span into an owning vector so it can be compared or concatenated.
std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> s) {
    return {s.begin(), s.end()};
}

// A self-signed certificate made here, with the given key type and digest.
std::vector<std::uint8_t> makeCertificate(const char* keyType, const EVP_MD* md) {
    // RSA keys get 2048 bits. For "EC" the key is replaced by the second call, which names the
    // curve P-256.
    crypto::PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, keyType, std::string(keyType) == "RSA" ? 2048 : 0));
    if (std::string(keyType) == "EC")
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    crypto::OpenSslPtr<X509, X509_free> cert(X509_new());
    // Version value 2 encodes X.509 v3, which `version()` reports as 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    // The certificate is valid from now for 3600 seconds, so it is valid in tests that check it at
    // the current time.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    // The digest chosen here sets both the outer and the inner signature algorithm identifiers.
    X509_sign(cert.get(), key.get(), md);
    unsigned char* out = nullptr;
    // With a null output pointer, `i2d_X509` allocates the buffer and returns its length. The
    // bytes are copied out before `OPENSSL_free`.
    const int n = i2d_X509(cert.get(), &out);
    std::vector<std::uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

// The certificate with its inner (to-be-signed) algorithm identifier replaced.
std::vector<std::uint8_t> withInnerAlgorithm(const std::vector<std::uint8_t>& cert,
                                             const std::vector<std::uint8_t>& algorithm) {
    // Splits the outer SEQUENCE into the to-be-signed part, the outer algorithm and the signature
    // value. The results are dereferenced unchecked, so the input must be a well-formed
    // certificate.
    std::span<const std::uint8_t> rest(cert);
    auto outer = x509::der::read(rest);
    x509::der::Sequence parts(outer->content);
    auto tbs = parts.next();
    auto sigAlg = parts.next();
    auto sig = parts.next();
    x509::der::Sequence fields(tbs->content);
    std::vector<std::uint8_t> tbsContent;
    // Index 2 holds the algorithm only because the certificate carries the explicit version field
    // first, which `makeCertificate` always writes.
    for (int i = 0; !fields.atEnd(); ++i) {
        auto field = fields.next();
        // version [0], serial, then the algorithm
        if (i == 2)
            tbsContent.insert(tbsContent.end(), algorithm.begin(), algorithm.end());
        else
            tbsContent.insert(tbsContent.end(), field->whole.begin(), field->whole.end());
    }
    // Both SEQUENCE headers are rebuilt so their lengths fit the new content. The outer algorithm
    // and signature bytes are kept unchanged.
    return derElement(0x30, concat({derElement(0x30, tbsContent), bytesOf(sigAlg->whole), bytesOf(sig->whole)}));
}

// The complete DER OBJECT IDENTIFIER element, tag and length included, so it can be placed
// straight inside an AlgorithmIdentifier SEQUENCE.
const std::vector<std::uint8_t> kSha256WithRsaOid = hex("06092a864886f70d01010b");

} // namespace

// Some sample files keep the attestation under "registration" and others at top level. Every
// certificate of each chain is checked, not only the leaf.
TEST(X509Parse, ReadsCertificatesOfTheSamples) {
    KEEL_TESTDATA_OR_SKIP(data);
    int parsed = 0;
    for (const char* file : {"spec_packed_full_es256.json", "reg_tpm_ecc_es256_webauthnio.json",
                             "reg_android_key_pixel8a.json", "reg_fido_u2f_yubikey_firefox.json"}) {
        const auto json = readJson(data / "webauthn" / file);
        const auto& reg = json.contains("registration") ? json.at("registration") : json;
        const auto object = anyBase64(reg.at("attestationObject_b64url").get<std::string>());
        for (const auto& der : x5cOf(object)) {
            auto cert = x509::parse_certificate(der);
            ASSERT_TRUE(cert.has_value()) << file << ": " << cert.error();
            EXPECT_EQ(cert->der(), der);
            EXPECT_EQ(cert->version(), 3);
            // The raw SubjectPublicKeyInfo is what OpenSSL reads as the certificate's key.
            unsigned char* spki = nullptr;
            const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert->openssl()), &spki);
            EXPECT_EQ(bytesOf(cert->subjectPublicKeyInfo()), std::vector<std::uint8_t>(spki, spki + n));
            OPENSSL_free(spki);
            ++parsed;
        }
    }
    // At least nine certificates across the four files shows that whole chains were read.
    EXPECT_GE(parsed, 9);
}

TEST(X509Parse, RefusesWhatIsNotOneCertificate) {
    const auto cert = makeCertificate("EC", EVP_sha256());
    ASSERT_TRUE(x509::parse_certificate(cert).has_value());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        std::string text;
    };
    // Dropping the last 5 bytes leaves the header's length 5 bytes short, which the error text
    // names.
    auto cut = cert;
    cut.resize(cert.size() - 5);
    // Each case pins the exact error text, so changing a parser message means updating these
    // strings.
    const std::vector<Case> cases = {
        {"empty", {}, "Parsing requires more data"},
        {"header cut in its length", {0x30, 0x82, 0x01}, "Parsing requires more data"},
        {"content cut short", cut, "Parsing requires 5 bytes/chars"},
        {"trailing zero byte", concat({cert, {0x00}}), "Trailing data after certificate"},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, "Parsing Error: indefinite length"},
        {"not a sequence", {0x02, 0x01, 0x00}, "Parsing Error: unexpected tag"},
    };
    for (const auto& c : cases) {
        auto parsed = x509::parse_certificate(c.input);
        ASSERT_FALSE(parsed.has_value()) << c.name;
        EXPECT_EQ(parsed.error(), c.text) << c.name;
    }
    // A sequence that is no certificate fails inside the parser.
    auto junk = x509::parse_certificate(hex("3003020100"));
    ASSERT_FALSE(junk.has_value());
    // Only the prefix is fixed, since the detail comes from deeper in the parser.
    EXPECT_TRUE(junk.error().starts_with("Parsing Error: ")) << junk.error();
    // The leading-certificate reader ignores what follows.
    EXPECT_TRUE(x509::parse_leading_certificate(concat({cert, {0x00, 0x01}})).has_value());
}

TEST(X509Parse, OuterAndInnerAlgorithmsMustBeTheSame) {
    const auto rsa = makeCertificate("RSA", EVP_sha256());
    ASSERT_TRUE(x509::parse_certificate(rsa).has_value());
    // Outer sha256WithRSAEncryption with NULL parameters, inner with the parameters left out.
    auto mismatch = x509::parse_certificate(withInnerAlgorithm(rsa, derElement(0x30, kSha256WithRsaOid)));
    // Parameters are compared as written: an omitted NULL counts as different from an explicit
    // NULL.
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error(), "Certificate signature algorithm does not match the TBSCertificate algorithm");
    // The same parameters written again are accepted.
    EXPECT_TRUE(
        x509::parse_certificate(withInnerAlgorithm(rsa, derElement(0x30, concat({kSha256WithRsaOid, {0x05, 0x00}}))))
            .has_value());
    // Another algorithm inside.
    auto other = x509::parse_certificate(withInnerAlgorithm(rsa, derElement(0x30, hex("06082a8648ce3d040302"))));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error(), "Certificate signature algorithm does not match the TBSCertificate algorithm");
}

// Each case pairs a sample chain with one named anchor and a check time. The expired and
// not-yet-valid cases show that the given time, not the clock, decides validity.
TEST(X509Chain, ChecksTheChainAgainstTheAnchorsAtTheGivenTime) {
    KEEL_TESTDATA_OR_SKIP(data);
    const auto anchors = trustAnchors(data / "webauthn");
    struct Case {
        const char* file;
        const char* anchor;
        std::chrono::system_clock::time_point at;
        std::string error; // empty: trusted
    };
    const auto now = std::chrono::system_clock::now();
    const std::vector<Case> cases = {
        {"spec_packed_full_es256.json", "webauthn_spec_test_vectors_ca", now, ""},
        {"reg_packed_full_es256_yubikey5_firefox.json", "yubico_u2f_root_ca_457200631", now, ""},
        {"reg_tpm_rsa_rs256_windows_hello.json", "microsoft_tpm_root_ca_2014", utc(2026, 12, 16), ""},
        {"reg_tpm_rsa_rs256_surface_pro4.json", "microsoft_tpm_root_ca_2014", utc(2024, 1, 8), ""},
        {"reg_tpm_rsa_rs256_surface_pro4.json", "microsoft_tpm_root_ca_2014", utc(2026, 12, 16),
         "Certificate chain is not trusted: certificate has expired"},
        {"reg_android_key_pixel8a.json", "google_hardware_attestation_root_2", utc(2025, 1, 8), ""},
        {"reg_android_key_pixel8a.json", "google_hardware_attestation_root_2", utc(2026, 12, 16),
         "Certificate chain is not trusted: certificate has expired"},
        // The right chain against someone else's root.
        {"spec_packed_full_es256.json", "yubico_u2f_root_ca_457200631", now,
         "Certificate chain is not trusted: unable to get local issuer certificate"},
        // Not yet valid.
        {"spec_packed_full_es256.json", "webauthn_spec_test_vectors_ca", utc(2023, 6, 1),
         "Certificate chain is not trusted: certificate is not yet valid"},
    };
    for (const auto& c : cases) {
        const auto json = readJson(data / "webauthn" / c.file);
        const auto& reg = json.contains("registration") ? json.at("registration") : json;
        std::vector<x509::Certificate> chain;
        for (const auto& der : x5cOf(anyBase64(reg.at("attestationObject_b64url").get<std::string>())))
            chain.push_back(*x509::parse_certificate(der));
        ASSERT_FALSE(chain.empty()) << c.file;
        // Exactly one anchor is passed; `at` throws if the name is not in the loaded anchors.
        const std::vector<x509::Certificate> anchor{anchors.at(c.anchor)};
        auto verdict = x509::verifyChain(chain, anchor, c.at);
        if (c.error.empty())
            EXPECT_TRUE(verdict.has_value()) << c.file << ": " << verdict.error();
        else
            EXPECT_EQ(verdict.has_value() ? std::string("trusted") : verdict.error(), c.error) << c.file;
    }
}

TEST(X509Chain, WithoutAnchorsNothingIsTrusted) {
    const auto cert = x509::parse_certificate(makeCertificate("EC", EVP_sha256()));
    const std::vector<x509::Certificate> chain{*cert};
    // An empty anchor list refuses even a self-signed certificate.
    auto verdict = x509::verifyChain(chain, {}, std::chrono::system_clock::now());
    ASSERT_FALSE(verdict.has_value());
    // A self-signed certificate is trusted only when it is an anchor itself.
    EXPECT_TRUE(x509::verifyChain(chain, chain, std::chrono::system_clock::now()).has_value());
}
