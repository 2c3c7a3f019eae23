/*
 * Checks Ed25519 and RSA private keys. Ed25519 is tested against two RFC 8032 vectors, a
 * strict-verification case, and seed, PKCS#8 and SPKI forms. RSA-2048 is tested through
 * generation, PKCS#1 and PKCS#8 round trips, and RS256 signing. Each test builds a key, signs,
 * then verifies with verifyEd25519 or verifyRs256, which take raw public-key bytes instead of key
 * objects.
 */
#include <gtest/gtest.h>

#include "crypto/Ed25519Key.h"
#include "crypto/RsaKey.h"
#include "crypto/Verify.h"
#include "tests/mirelle/TestBytes.h"

using namespace mirelle::crypto;
using namespace mirelle::test;

// RFC 8032 section 7.1, test 1 (empty message) and test 2 (one byte).
TEST(Ed25519, Rfc8032Vectors) {
    // Hex strings are compared directly with toHex output, so they must stay lower case.
    struct Case {
        const char* seed;
        const char* pub;
        const char* message;
        const char* signature;
    } cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
         "5bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4"
         "302aeeb00d291612bb0c00"},
    };
    for (const auto& c : cases) {
        auto key = Ed25519PrivateKey::fromSeed(hex(c.seed));
        ASSERT_TRUE(key.has_value());
        // The public key is derived only from the 32-byte seed and must equal the RFC value.
        EXPECT_EQ(toHex(key->publicKey().value()), c.pub);
        // Test 1 has an empty message string, so it signs zero bytes.
        const auto message = hex(c.message);
        auto sig = key->sign(message);
        ASSERT_TRUE(sig.has_value());
        // Ed25519 signing is deterministic, so the whole 64-byte signature must match byte for
        // byte.
        EXPECT_EQ(toHex(*sig), c.signature);
        EXPECT_TRUE(verifyEd25519(hex(c.pub), message, *sig));
    }
}

// Builds a second encoding of the same S by adding the group order L. It checks that verifyEd25519
// refuses it although it verifies mathematically.
TEST(Ed25519, StrictVerificationRefusesNonCanonicalS) {
    auto key = Ed25519PrivateKey::generate().value();
    const auto pub = key.publicKey().value();
    const auto message = textBytes("message");
    auto sig = key.sign(message).value();
    // Confirms the untouched signature verifies, so the later refusal is caused only by the change
    // to S.
    ASSERT_TRUE(verifyEd25519(pub, message, sig));
    // S + L (the group order) is the same scalar, written non-canonically; a strict verifier refuses it.
    const auto order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"); // little-endian
    unsigned carry = 0;
    // Adds L to S, which occupies bytes 32 to 63, little-endian, byte by byte with carry. For
    // example, 0xF0 + 0x20 gives 0x110, which stores 0x10 and carries 1 into the next byte.
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = sig[32 + i] + order[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // S < L < 2^253, so S + L still fits the 32 bytes.
    ASSERT_EQ(carry, 0u);
    // The signature is otherwise unchanged, so refusal here comes only from the non-canonical S.
    EXPECT_FALSE(verifyEd25519(pub, message, sig));
}

TEST(Ed25519, KeyForms) {
    // A seed must be exactly 32 bytes; 31 and 33 are both refused.
    EXPECT_FALSE(Ed25519PrivateKey::fromSeed(std::vector<std::uint8_t>(31, 1)).has_value());
    EXPECT_FALSE(Ed25519PrivateKey::fromSeed(std::vector<std::uint8_t>(33, 1)).has_value());
    auto key = Ed25519PrivateKey::generate().value();
    auto der = key.toPkcs8().value();
    auto back = Ed25519PrivateKey::fromPkcs8(der);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // The round trip is checked on the seed, which fully determines the key.
    EXPECT_EQ(back->seed(), key.seed());
    // SubjectPublicKeyInfo of Ed25519: a fixed 12-byte prefix, then the key.
    auto spki = key.toSpki().value();
    // The first 24 hex digits are the 12 prefix bytes; the 32 key bytes follow them.
    EXPECT_EQ(toHex(spki).substr(0, 24), "302a300506032b6570032100");
    // Arbitrary 33 bytes are not a PKCS#8 document and must be refused.
    EXPECT_FALSE(Ed25519PrivateKey::fromPkcs8(std::vector<std::uint8_t>(33, 1)).has_value());
}

TEST(Rsa, GeneratedKeyShapeAndForms) {
    auto key = RsaPrivateKey::generate(2048);
    ASSERT_TRUE(key.has_value());
    auto pub = key->publicKey().value();
    // A 2048-bit modulus is 256 bytes with no leading zero byte.
    EXPECT_EQ(pub.n.size(), 256u);
    // The exponent is expected as minimal big-endian bytes, three here.
    EXPECT_EQ(toHex(pub.e), "010001");

    auto pkcs1 = key->toPkcs1().value();
    auto pkcs8 = key->toPkcs8().value();
    // The two encodings of the same key must differ, or the cross-form refusals below would test
    // nothing.
    EXPECT_NE(pkcs1, pkcs8);
    auto fromPkcs1 = RsaPrivateKey::fromPkcs1(pkcs1);
    ASSERT_TRUE(fromPkcs1.has_value()) << fromPkcs1.error().message;
    EXPECT_EQ(fromPkcs1->publicKey().value().n, pub.n);
    auto fromPkcs8 = RsaPrivateKey::fromPkcs8(pkcs8);
    ASSERT_TRUE(fromPkcs8.has_value()) << fromPkcs8.error().message;
    EXPECT_EQ(fromPkcs8->publicKey().value().n, pub.n);
    // Each reader takes only its own form.
    EXPECT_FALSE(RsaPrivateKey::fromPkcs1(pkcs8).has_value());
    EXPECT_FALSE(RsaPrivateKey::fromPkcs8(pkcs1).has_value());

    const auto message = textBytes("signed bytes");
    auto sig = key->sign(message).value();
    // An RS256 signature is as long as the modulus: 256 bytes.
    EXPECT_EQ(sig.size(), 256u);
    EXPECT_TRUE(verifyRs256(pub.n, pub.e, message, sig));
    // PKCS#1 v1.5 is deterministic too.
    EXPECT_EQ(key->sign(message).value(), sig);
    // Flipping one bit inside the signature must make verification fail.
    sig[10] ^= 1;
    EXPECT_FALSE(verifyRs256(pub.n, pub.e, message, sig));
}
