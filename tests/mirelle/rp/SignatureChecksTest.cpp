/*
 * Checks the RSA key reader, attestation signature checks and GUID formatting. Keys and
 * certificates are made at run time with OpenSSL and the helpers in TestCertificates.h. The
 * malformed RSA keys are re-encodings of one good SubjectPublicKeyInfo, each changing one field,
 * so each failure points at a single rule.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "mirelle/webauthn/server/SignatureChecks.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/rp/TestCertificates.h"
#include "webauthn/server/PublicKeys.h"
#include "x509/Der.h"

using namespace mirelle;
using namespace mirelle::test;
using namespace mirelle::webauthn;

namespace {

// OpenSSL allocates the output buffer when out starts as null, so the bytes are copied into a
// vector and the buffer freed with OPENSSL_free.
std::vector<std::uint8_t> spkiOf(EVP_PKEY* key) {
    unsigned char* out = nullptr;
    const int n = i2d_PUBKEY(key, &out);
    std::vector<std::uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

// An RSA SubjectPublicKeyInfo rebuilt with other algorithm parameters and unused-bits byte.
std::vector<std::uint8_t> rsaSpki(const std::vector<std::uint8_t>& spki, const std::vector<std::uint8_t>& parameters,
                                  std::uint8_t unusedBits) {
    // read consumes bytes from the front of rest, so a separate span is used and spki stays
    // unchanged.
    std::span<const std::uint8_t> rest(spki);
    auto outer = x509::der::read(rest);
    x509::der::Sequence fields(outer->content);
    // The first field is the AlgorithmIdentifier; it is skipped because a new one is built below.
    fields.next();
    auto bits = fields.next();
    // Dropping the first content byte (the unused-bits count) leaves the bare key bytes, which are
    // re-wrapped with the chosen count.
    auto key = std::vector<std::uint8_t>(bits->content.begin() + 1, bits->content.end());
    // The algorithm OID bytes stay as they were, and parameters are appended after them. Empty
    // parameters leave the field out entirely, which is the "parameters absent" case.
    const auto algorithm = derElement(0x30, concat({hex("06092a864886f70d010101"), parameters}));
    // 0x30 and 0x03 are the DER SEQUENCE and BIT STRING tags, so the result has the same outer
    // shape as the input.
    return derElement(0x30, concat({algorithm, derElement(0x03, concat({{unusedBits}, key}))}));
}

} // namespace

TEST(SignatureChecks, RsaKeysFromSubjectPublicKeyInfo) {
    // A 2048-bit key is the size the reader accepts; the 1024-bit key below is refused for being
    // smaller.
    crypto::PkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
    const auto spki = spkiOf(rsa.get());
    EXPECT_TRUE(server::rsa_public_key_from_spki(spki).has_value());

    crypto::PkeyPtr small(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    const auto ec = p256Key();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> der;
        std::string expected;
    };
    // Each row changes one thing from the good key and names the message the reader must return
    // for it.
    const std::vector<Case> cases = {
        {"parameters absent", rsaSpki(spki, {}, 0), "RSA public key parameters must be NULL"},
        {"parameters not NULL", rsaSpki(spki, hex("0400"), 0), "RSA public key parameters must be NULL"},
        {"bits not aligned", rsaSpki(spki, hex("0500"), 1), "RSA public key BIT STRING is not byte aligned"},
        {"an EC key", spkiOf(ec.get()), "Certificate public key is not an RSA key"},
        {"1024 bits", spkiOf(small.get()), "RSA public key is smaller than 2048 bits"},
        {"cut short", std::vector<std::uint8_t>(spki.begin(), spki.end() - 1),
         "Invalid SubjectPublicKeyInfo: truncated"},
    };
    for (const auto& c : cases) {
        auto key = server::rsa_public_key_from_spki(c.der);
        ASSERT_FALSE(key.has_value()) << c.name;
        EXPECT_EQ(key.error(), c.expected) << c.name;
    }
    // The good key rebuilt through rsaSpki, with explicit NULL parameters and zero unused bits, is
    // accepted. This shows that the rebuilding itself is sound and that each failure above comes
    // from the field that changed.
    EXPECT_TRUE(server::rsa_public_key_from_spki(rsaSpki(spki, hex("0500"), 0)).has_value());
}

// Self-signed certificate over a P-256 key; the same key signs the message, so ES256 with this
// certificate must succeed.
TEST(SignatureChecks, AttestationSignatureWithCertificateKeys) {
    const auto key = p256Key();
    const auto cert = derOf(makeTestCertificate(key.get(), key.get(), nullptr, "att", false).get());
    const auto message = textBytes("signed bytes");
    const auto sig = signSha256(key.get(), message);
    EXPECT_TRUE(server::verify_attestation_signature(cert, CoseAlgorithmIdentifier::ES256, message, sig).has_value());

    const auto text = [&](CoseAlgorithmIdentifier alg, std::vector<std::uint8_t> signature) {
        auto r = server::verify_attestation_signature(cert, alg, message, signature);
        return r ? std::string() : r.error().message();
    };
    // An empty SEQUENCE parses as no valid ECDSA signature, so the check reaches signature
    // validation and fails there.
    EXPECT_EQ(text(CoseAlgorithmIdentifier::ES256, {0x30, 0x00}), "Attestation signature is invalid");
    // The key check comes before the signature check: for ES384 the P-256 key is rejected as not
    // on P-384, whatever the signature holds.
    EXPECT_EQ(text(CoseAlgorithmIdentifier::ES384, sig),
              "Invalid certificate: Unusable certificate public key: not a key on P-384");
    EXPECT_EQ(text(CoseAlgorithmIdentifier::RSA, sig), "Invalid certificate: Certificate public key is not an RSA key");
    // For unsupported algorithms the message ends with the algorithm's numeric value.
    EXPECT_EQ(text(CoseAlgorithmIdentifier::Ed25519, sig), "Unsupported attestation algorithm -8");
    EXPECT_EQ(text(CoseAlgorithmIdentifier::RS1, sig), "Unsupported attestation algorithm -65535");
    EXPECT_EQ(text(CoseAlgorithmIdentifier::NotSupported, sig), "Unsupported attestation algorithm -65536");
    // One zero byte after the certificate's DER is enough to be refused as trailing data.
    auto trailing = cert;
    trailing.push_back(0);
    auto r = server::verify_attestation_signature(trailing, CoseAlgorithmIdentifier::ES256, message, sig);
    EXPECT_EQ(r.error().message(), "Invalid certificate: Trailing data after certificate");
}

// Bytes 0 to 15 print as lower-case hex grouped 8-4-4-4-12. Any length other than 16 (here 15)
// gives no value.
TEST(SignatureChecks, GuidText) {
    std::vector<std::uint8_t> bytes(16);
    for (std::size_t i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(server::guid_bytes_to_string(bytes), "00010203-0405-0607-0809-0a0b0c0d0e0f");
    EXPECT_EQ(server::guid_bytes_to_string(std::vector<std::uint8_t>(16, 0xAB)),
              "abababab-abab-abab-abab-abababababab");
    EXPECT_FALSE(server::guid_bytes_to_string(std::vector<std::uint8_t>(15)).has_value());
}
