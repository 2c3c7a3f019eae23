/*
 * Checks the CBOR record that holds a passkey's private key and algorithm, and the conversions
 * between its text form and PKCS#8. WrittenForm pins the exact bytes the writer emits, and
 * ReadingRules feeds hand-built CBOR to from_cbor, checking either the algorithm read or the start
 * of the error message. The conversion tests create keys through the create helper and convert
 * them through both the C++ methods and the exported C functions, expecting failures to agree in
 * both. The openssl test shells out to the openssl command and is skipped where that command is
 * absent.
 */
#include <gtest/gtest.h>

#include "mirelle/binding/MirelleUtils.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"
#include "tests/support/TestSupport.h"
#include "webauthn/PrivateKeyResponse.h"
#include "webauthn/WebauthnAuthenticator.h"

using namespace mirelle::test;
using mirelle::webauthn::CoseAlgorithmIdentifier;
using mirelle::webauthn::PrivateKeyResponse;
using mirelle::webauthn::WebauthnAuthenticator;
using Kind = mirelle::webauthn::WebauthnCredentialRequestError::Kind;

namespace {

// Hex of a field name's letters only; callers put the CBOR text head in front: 6b for the 11
// letters of private_key, 67 for the 7 of key_alg.
const std::string kPrivateKey = toHex(textBytes("private_key"));
const std::string kKeyAlg = toHex(textBytes("key_alg"));
// A complete CBOR text string: head 65 (text of 5 bytes) followed by the letters of ES256, the
// form in which the algorithm is stored by name.
const std::string kEs256 = "65" + toHex(textBytes("ES256"));
const std::string kThreeBytes = "83010203"; // [1, 2, 3]

// Hex of a string's bytes without any CBOR head, so each caller writes the length head itself, as
// in 65 before text("ES384").
std::string text(const std::string& s) {
    return toHex(textBytes(s));
}

} // namespace

// The key material is written as a CBOR array of integers, not a byte string. a2 opens a two-entry
// map and 84 an array of four. 00 and 17 fit in the head byte, while 24 and 255 need the one-byte
// extension 18, giving 1818 and 18ff. The algorithm is written by name, ES384 as a 5-byte text.
TEST(PrivateKeyRecord, WrittenForm) {
    PrivateKeyResponse record{mirelle::SecureBytes{0x00, 0x17, 0x18, 0xFF}, CoseAlgorithmIdentifier::ES384};
    auto bytes = PrivateKeyResponse::to_cbor(record);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(toHex({bytes->begin(), bytes->end()}), "a26b" + kPrivateKey +
                                                         "84"
                                                         "00"
                                                         "17"
                                                         "1818"
                                                         "18ff"
                                                         "67" +
                                                         kKeyAlg + "65" + text("ES384"));
    // to_text is compared with a fixed text, so any change in the written bytes or in the text
    // encoding fails here.
    auto text = PrivateKeyResponse::to_text(record);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "omtwcml2YXRlX2tleYQAFxgYGP9na2V5X2FsZ2VFUzM4NA==");
}

// The record rules every CBOR record of the library follows, on the smallest record.
TEST(PrivateKeyRecord, ReadingRules) {
    // Every succeeding row carries kThreeBytes as its key material, which is why the loop checks
    // 010203 for all of them.
    struct Case {
        const char* name;
        std::string cbor;
        std::optional<CoseAlgorithmIdentifier> alg; // nothing: the read fails
        std::string error;                          // start of the reader's message
    } cases[] = {
        {"written order", "a26b" + kPrivateKey + kThreeBytes + "67" + kKeyAlg + kEs256, CoseAlgorithmIdentifier::ES256,
         ""},
        {"keys swapped", "a267" + kKeyAlg + kEs256 + "6b" + kPrivateKey + kThreeBytes, CoseAlgorithmIdentifier::ES256,
         ""},
        {"no key_alg", "a16b" + kPrivateKey + kThreeBytes, CoseAlgorithmIdentifier::NotSupported, ""},
        {"integer keys", "a200" + kThreeBytes + "01" + kEs256, CoseAlgorithmIdentifier::ES256, ""},
        {"key 2 skipped with its value",
         "a300" + kThreeBytes +
             "02a1616101"
             "01" +
             kEs256,
         CoseAlgorithmIdentifier::ES256, ""},
        {"byte-string key", "a24b" + kPrivateKey + kThreeBytes + "47" + kKeyAlg + kEs256,
         CoseAlgorithmIdentifier::ES256, ""},
        {"EC2 reads as ES256", "a200" + kThreeBytes + "0163" + text("EC2"), CoseAlgorithmIdentifier::ES256, ""},
        {"position 5", "a200" + kThreeBytes + "0105", CoseAlgorithmIdentifier::ES384, ""},
        {"indefinite map", "bf00" + kThreeBytes + "01" + kEs256 + "ff", CoseAlgorithmIdentifier::ES256, ""},
        {"array of the key only", "81" + kThreeBytes, CoseAlgorithmIdentifier::NotSupported, ""},
        {"array of both", "82" + kThreeBytes + kEs256, CoseAlgorithmIdentifier::ES256, ""},
        {"no private_key", "a167" + kKeyAlg + kEs256, std::nullopt, "missing field `private_key`"},
        {"key_alg twice", "a300" + kThreeBytes + "01" + kEs256 + "01" + kEs256, std::nullopt,
         "duplicate field `key_alg`"},
        {"array of three", "83" + kThreeBytes + kEs256 + "00", std::nullopt, "trailing data"},
        {"empty array", "80", std::nullopt, "invalid length 0, expected struct PrivateKeyResponse with 2 elements"},
        {"key -1", "a200" + kThreeBytes + "20" + kEs256, std::nullopt, "invalid type: "},
        {"key material as a byte string",
         "a20043010203"
         "01" +
             kEs256,
         std::nullopt, "invalid type: "},
        {"COSE number for the algorithm", "a200" + kThreeBytes + "0126", std::nullopt, "invalid type: "},
        {"unknown name", "a200" + kThreeBytes + "0165" + text("ES512"), std::nullopt, "unknown variant `ES512`"},
        {"byte after the record", "a200" + kThreeBytes + "01" + kEs256 + "00", std::nullopt, "trailing data"},
        {"a number, not a record", "07", std::nullopt, "invalid type: "},
        {"nothing", "", std::nullopt, "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // hex turns each row's hex text into bytes; the last row gives no bytes at all, which the
        // reader refuses as end of input.
        auto record = PrivateKeyResponse::from_cbor(hex(c.cbor));
        // The outcome must match before anything else is checked; on an unexpected failure the
        // reader's message is printed to explain it.
        ASSERT_EQ(record.has_value(), c.alg.has_value()) << (record ? "" : record.error().message());
        if (record) {
            EXPECT_EQ(record->key_alg, *c.alg);
            EXPECT_EQ(toHex({record->private_key.begin(), record->private_key.end()}), "010203");
        } else {
            // rfind(c.error, 0) can only match at position 0, so this is a starts-with test;
            // messages such as invalid type: carry details after the prefix that the table does
            // not pin.
            EXPECT_EQ(record.error().message().rfind(c.error, 0), 0u) << record.error().message();
        }
    }
}

TEST(PrivateKeyRecord, ConversionsRoundTrip) {
    // The COSE identifiers for ES256, ES384, EdDSA and RS256, the four algorithms the
    // authenticator signs with.
    for (std::int32_t alg : {-7, -35, -8, -257}) {
        SCOPED_TRACE(alg);
        auto created = create({alg});
        ASSERT_TRUE(created.has_value());
        // The created private-key text goes to PKCS#8 and back, and must come back equal, so
        // neither direction loses or changes a byte.
        auto pkcs8 = mirelle::MirelleUtils::convertPrivateKeyToPkcs8(created->privateKey);
        ASSERT_TRUE(pkcs8.has_value());
        // URL-safe, unpadded.
        EXPECT_EQ(pkcs8->find_first_of("+/="), std::string::npos);
        auto back = mirelle::MirelleUtils::convertPkcs8ToPrivateKey(*pkcs8);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::string(back->begin(), back->end()), created->privateKey);
    }
}

// Each failing input is checked twice: the C++ method must report the listed error kind, and the
// exported C function must return null for the same text.
TEST(PrivateKeyRecord, ConversionFailures) {
    struct Case {
        const char* name;
        std::string privateKey;
        Kind kind;
    } toPkcs8[] = {
        {"not base64", "***", Kind::Base64Error},
        {"not a record", keyText(textBytes("nope")), Kind::CborCodecError},
        {"no algorithm", keyText(recordBytes(repeat(1, 32), "")), Kind::AlgorithmNotSupported},
        {"bad scalar", keyText(recordBytes(repeat(1, 20), "ES256")), Kind::Ed25519Error},
        {"bad Ed25519 key", keyText(recordBytes(repeat(1, 33), "Ed25519")), Kind::Ed25519PKCS8Error},
        {"bad RSA key", keyText(recordBytes(repeat(1, 33), "RSA")), Kind::Ed25519PKCS8Error},
    };
    for (const auto& c : toPkcs8) {
        SCOPED_TRACE(c.name);
        auto result = WebauthnAuthenticator::convert_private_key_to_pkcs8_der(c.privateKey);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.kind);
        // The exported function reports every failure kind the same way, as a null result.
        EXPECT_EQ(private_key_to_pkcs8_der(c.privateKey.c_str()), nullptr);
    }
    // A PKCS#8 EC key on secp256k1: EC, but on no curve of ours.
    auto k1 = hex("302e020100301006072a8648ce3d020106052b8104000a041730150201010410"
                  "0102030405060708090a0b0c0d0e0f10");
    // The expected kind is AlgorithmNotSupported, not the PKCS#8 error that the non-PKCS#8 input
    // below gets, so this DER is parsed and then refused for its curve.
    const std::string k1Text = urlBase64(k1);
    auto result = WebauthnAuthenticator::convert_pkcs8_der_to_custom_private_key(k1Text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::AlgorithmNotSupported);
    EXPECT_EQ(pkcs8_to_custom_private_key(k1Text.c_str()), nullptr);
    // The MirelleUtils wrapper gives no value for the same input.
    EXPECT_FALSE(mirelle::MirelleUtils::convertPkcs8ToPrivateKey(k1Text).has_value());

    // AAAA is valid base64 but not PKCS#8 DER, which gives the PKCS#8 error kind.
    auto notPkcs8 = WebauthnAuthenticator::convert_pkcs8_der_to_custom_private_key("AAAA");
    ASSERT_FALSE(notPkcs8.has_value());
    EXPECT_EQ(notPkcs8.error().kind(), Kind::Ed25519PKCS8Error);
    // Null texts given to the exported functions are refused with null.
    EXPECT_EQ(pkcs8_to_custom_private_key(nullptr), nullptr);
    EXPECT_EQ(private_key_to_pkcs8_der(nullptr), nullptr);
}

// PKCS#8 texts cross the openssl command in both directions.
TEST(PrivateKeyRecord, OpensslReadsAndWritesThePkcs8Texts) {
    if (!keel::test::haveProgram("openssl"))
        GTEST_SKIP() << "the openssl command is not installed";
    keel::test::TempDir dir;
    for (std::int32_t alg : {-7, -35, -8, -257}) {
        SCOPED_TRACE(alg);
        auto created = create({alg});
        // The exported function returns URL-safe base64 of the DER (the round-trip test checks
        // that no +, / or = appears). The caller owns the returned string and releases it with
        // mirelle_string_free.
        char* pkcs8 = private_key_to_pkcs8_der(created->privateKey.c_str());
        ASSERT_NE(pkcs8, nullptr);
        auto der = fromUrlBase64(pkcs8);
        mirelle_string_free(pkcs8);
        keel::test::writeFile(dir / "key.der", std::string(der.begin(), der.end()));
        // openssl pkcs8 -topk8 -nocrypt reads the DER and writes it out again as unencrypted
        // PKCS#8; exit code 0 shows openssl accepted the key.
        auto r = keel::test::runProcess({"openssl", "pkcs8", "-topk8", "-nocrypt", "-inform", "DER", "-in",
                                         (dir / "key.der").string(), "-outform", "DER", "-out",
                                         (dir / "again.der").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // What openssl writes back (PKCS#8 DER) converts to the same private-key text.
        const std::string again = keel::test::readFile(dir / "again.der");
        // The text passed back uses the standard base64 alphabet, so this also shows that
        // pkcs8_to_custom_private_key reads that form and not only the URL-safe one.
        const std::string againText = standardBase64(textBytes(again));
        char* back = pkcs8_to_custom_private_key(againText.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), created->privateKey);
        mirelle_string_free(back);
    }
}
