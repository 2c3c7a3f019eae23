/*
 * Checks ECDSA private keys on P-256 and P-384. RFC 6979 vectors read from a JSON test-data file
 * must reproduce the listed public point and DER signature exactly. Generated keys must sign and
 * verify. Raw scalars are accepted or refused by length and range, and a PKCS#8 export must read
 * back only on its own curve. Each test builds a key through an EcPrivateKey factory (fromScalar,
 * generate or fromPkcs8), derives the public point, signs, and checks the result with the free
 * verifyEcdsa, which takes raw coordinates rather than a key object.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypto/EcKey.h"
#include "crypto/Verify.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/support/TestSupport.h"

using namespace mirelle::crypto;
using namespace mirelle::test;

namespace {

// Lowercases through unsigned char because std::tolower on a negative char is undefined. This
// makes the hex comparisons below independent of the letter case used in the JSON file.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// RFC 6979 A.2.5 and A.2.6: the deterministic nonce makes the signature itself a fixed value.
TEST(Ecdsa, Rfc6979VectorsByteForByte) {
    // Binds data to the test-data directory; the vector file is opened relative to it.
    KEEL_TESTDATA_OR_SKIP(data);
    std::ifstream in(data / "rfc" / "rfc6979.json");
    // parse throws on an unopened or malformed stream, so a missing or broken file fails the test
    // rather than passing with no vectors.
    const auto doc = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto& v : doc.at("vectors")) {
        // Tags every failure inside the loop with the RFC section and message, so a failing vector
        // can be told apart from the others.
        SCOPED_TRACE(v.at("section").get<std::string>() + " " + v.at("message_ascii").get<std::string>());
        // Any curve name other than "P-256" is taken as P-384.
        const Curve curve = v.at("curve") == "P-256" ? Curve::P256 : Curve::P384;
        auto key = EcPrivateKey::fromScalar(curve, hex(v.at("private_key_x").get<std::string>()));
        ASSERT_TRUE(key.has_value());

        auto pub = key->publicKey();
        ASSERT_TRUE(pub.has_value());
        EXPECT_EQ(toHex(pub->x), lower(v.at("public_key_Ux")));
        EXPECT_EQ(toHex(pub->y), lower(v.at("public_key_Uy")));

        const auto message = textBytes(v.at("message_ascii").get<std::string>());
        auto sig = key->sign(message);
        ASSERT_TRUE(sig.has_value()) << sig.error().message;
        // The expected value is the DER encoding, so this match pins the encoding as well as the r
        // and s values inside it.
        EXPECT_EQ(toHex(*sig), lower(v.at("signature_der")));
        // Same input, same signature: nothing random enters at signing time.
        EXPECT_EQ(key->sign(message).value(), *sig);
        // Verification goes through the raw x and y bytes, not through the private key object, so
        // it checks the exported coordinates too.
        EXPECT_TRUE(verifyEcdsa(curve, pub->x, pub->y, message, *sig));
        ++checked;
    }
    // Without this count, an empty or shortened "vectors" array would pass silently; adding
    // vectors to the file means raising the number.
    EXPECT_EQ(checked, 4);
}

// Fresh keys have no fixed expected signature, so this checks sizes, verification and message
// binding instead, on both curves.
TEST(Ecdsa, SignaturesOfGeneratedKeysVerify) {
    for (Curve curve : {Curve::P256, Curve::P384}) {
        auto key = EcPrivateKey::generate(curve);
        ASSERT_TRUE(key.has_value());
        // The scalar always has the curve's full size, with leading zeros kept (see the padded
        // case in RawScalarForms).
        EXPECT_EQ(key->scalar().size(), curveSize(curve));
        auto pub = key->publicKey().value();
        const auto message = textBytes("authenticator data and client data hash");
        auto sig = key->sign(message).value();
        // Bounds on a DER SEQUENCE of two INTEGERs that are each at most one byte longer than the
        // curve size: for P-256, 2 + 2·(2 + 33) = 72; for P-384, 2 + 2·(2 + 49) = 104.
        EXPECT_LE(sig.size(), curve == Curve::P256 ? 72u : 104u);
        EXPECT_TRUE(verifyEcdsa(curve, pub.x, pub.y, message, sig));
        auto other = textBytes("another message");
        // The same signature over a different message must be refused.
        EXPECT_FALSE(verifyEcdsa(curve, pub.x, pub.y, other, sig));
        // Every generation draws a new key.
        EXPECT_NE(EcPrivateKey::generate(curve)->scalar(), key->scalar());
    }
}

// Table of P-256 scalar inputs. The cases pin the length boundary between 23 and 24 bytes, refuse
// 33 bytes, and check the range: zero, n and all-ones are refused, while n - 1 is accepted.
TEST(Ecdsa, RawScalarForms) {
    // P-256 group order n.
    const auto n = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    auto nMinusOne = n;
    // Decrementing only the last byte gives n - 1 because that byte is 0x51, which is nonzero, so
    // no borrow is needed.
    nMinusOne.back() -= 1;
    // One byte short of a full P-256 scalar; it is used again below to check the left padding.
    const auto scalar31 = hex("afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> scalar;
        bool accepted;
    } cases[] = {
        {"32 bytes", hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"), true},
        {"31 bytes, left-padded", scalar31, true},
        {"24 bytes", std::vector<std::uint8_t>(24, 0x11), true},
        {"23 bytes", std::vector<std::uint8_t>(23, 0x11), false},
        {"20 bytes", std::vector<std::uint8_t>(20, 0x11), false},
        {"33 bytes", std::vector<std::uint8_t>(33, 0x01), false},
        {"zero", std::vector<std::uint8_t>(32, 0), false},
        {"the group order", n, false},
        {"order minus one", nMinusOne, true},
        {"all ones", std::vector<std::uint8_t>(32, 0xff), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = EcPrivateKey::fromScalar(Curve::P256, c.scalar);
        EXPECT_EQ(key.has_value(), c.accepted);
        if (key) {
            // Every accepted scalar, whatever its input length, is stored as 32 bytes.
            EXPECT_EQ(key->scalar().size(), 32u);
        }
    }
    auto padded = EcPrivateKey::fromScalar(Curve::P256, scalar31).value();
    // Padding is a leading zero byte. Dropping its two hex digits leaves exactly the 31-byte
    // input.
    EXPECT_EQ(padded.scalar()[0], 0);
    EXPECT_EQ(toHex(padded.scalar()).substr(2), toHex(scalar31));
}

// Writes each generated key as PKCS#8 and reads it back. It also checks that the document is
// refused for the wrong curve, with a trailing byte, and as a raw scalar.
TEST(Ecdsa, Pkcs8RoundTripKeepsTheCurve) {
    for (Curve curve : {Curve::P256, Curve::P384}) {
        auto key = EcPrivateKey::generate(curve).value();
        auto der = key.toPkcs8();
        ASSERT_TRUE(der.has_value()) << der.error().message;
        // The caller states the expected curve; the reader does not pick one from the document.
        auto back = EcPrivateKey::fromPkcs8(curve, *der);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(back->scalar(), key.scalar());
        // The same document is refused for the other curve.
        EXPECT_FALSE(EcPrivateKey::fromPkcs8(curve == Curve::P256 ? Curve::P384 : Curve::P256, *der).has_value());
        // A byte after the document makes it something else.
        auto longer = *der;
        // A single zero byte is appended; fromPkcs8 must reject input that continues after the
        // encoded document.
        longer.push_back(0);
        EXPECT_FALSE(EcPrivateKey::fromPkcs8(curve, longer).has_value());
        // A raw scalar is not a PKCS#8 document.
        EXPECT_FALSE(EcPrivateKey::fromPkcs8(curve, key.scalar()).has_value());
    }
}
