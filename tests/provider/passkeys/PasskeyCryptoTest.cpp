// The signing half of the passkey picker and the creation half of the registration form, through the real library,
// checked by independent peers: python-fido2 reads our attestation objects and verifies our assertions with the
// key it finds there, and the openssl command verifies assertions made with a bare stored key.

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "autofill/provider/AuthenticatorFlags.h"
#include "autofill/provider/Cbor.h"
#include "autofill/provider/PasskeyAssertion.h"
#include "autofill/provider/PasskeyRegistration.h"
#include "autofill/support/Base64.h"
#include "autofill/support/Hex.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace keelfill;

const std::string kPython = "/usr/bin/python3";

Bytes clientDataHash() {
    Bytes hash(32);
    for (std::size_t i = 0; i < hash.size(); ++i)
        hash[i] = static_cast<std::uint8_t>(0xA0 + i);
    return hash;
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    return hex::encode(bytes);
}

PasskeyRecord plainRecord(std::string_view keyText) {
    PasskeyRecord record;
    record.entryId = "E1";
    record.privateKey = SecretString(keyText);
    record.isDecrypted = true;
    return record;
}

bool haveFido2() {
    return keel::test::haveProgram(kPython) &&
           keel::test::runProcess({kPython, "-c", "import fido2.ctap2, fido2.cose"}).exitCode == 0;
}

// Checks the CBOR bytes of a wrapped key: a two-entry map whose "key_alg" text holds the algorithm
// name and whose "private_key" is an array of 32 unsigned integers, one per key byte.
TEST(Cbor, WritesTheKeyRecordByteForByte) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 9); // 0 .. 279 mod 256: both one-byte and 0x18 items
    const auto record = Cbor::wrapPrivateKey(key, "ES256");
    // 0xA2 opens a map of two entries; 0x67, 0x65 and 0x6B are text heads of lengths 7, 5 and 11;
    // 0x98 0x20 is an array head with a one-byte length of 32.
    Bytes expected{0xA2, 0x67, 'k', 'e', 'y', '_', 'a', 'l', 'g', 0x65, 'E', 'S', '2',  '5', '6',
                   0x6B, 'p',  'r', 'i', 'v', 'a', 't', 'e', '_', 'k',  'e', 'y', 0x98, 0x20};
    // Each key byte is its own unsigned integer. Values below 24 fit in the head byte, and larger
    // ones take a 0x18 head plus one following byte, so 9 stays 0x09 but 27 becomes 0x18 0x1B.
    for (const auto b : key) {
        if (b >= 24)
            expected.push_back(0x18);
        expected.push_back(b);
    }
    EXPECT_EQ(Bytes(record.begin(), record.end()), expected);

    // header(major, value) puts the major type in the top three bits. Values up to 23 go in the
    // low bits, and larger ones use 24, 25 or 26 for one, two or four following bytes. Example:
    // major 2 with 256 gives 0x40 + 25 = 0x59, then 0x01 0x00.
    const struct {
        std::uint8_t major;
        std::uint64_t value;
        Bytes head;
    } heads[] = {{0, 23, {0x17}},        {0, 24, {0x18, 0x18}},          {4, 32, {0x98, 0x20}},
                 {2, 256, {0x59, 1, 0}}, {3, 65535, {0x79, 0xFF, 0xFF}}, {0, 65536, {0x1A, 0, 1, 0, 0}}};
    for (const auto& h : heads) {
        const auto head = Cbor::header(h.major, h.value);
        EXPECT_EQ(Bytes(head.begin(), head.end()), h.head) << int(h.major) << " " << h.value;
    }
}

TEST(Cbor, TellsAWrappedKeyByItsMapAndItsKeyAlgText) {
    // 0x67 is the text head for seven bytes, so this is the encoded string "key_alg".
    const std::string keyAlg = "\x67key_alg";
    const struct {
        std::string bytes;
        bool wrapped;
    } cases[] = {
        {"", false},
        {"\xA2" + keyAlg +
             "\x65"
             "ES256",
         true},
        {"\xBF" + keyAlg, true},            // any map head, indefinite included
        {"\xA1\x6Bprivate_key\x80", false}, // a map without "key_alg"
        {"\x82" + keyAlg, false},           // an array
        {"\xA1\x66key_al", false},
    };
    // In these cases a map head followed by the "key_alg" text reads as wrapped; an empty input,
    // an array head or the shorter text "key_al" does not.
    for (const auto& c : cases) {
        const Bytes bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(Cbor::looksLikeWrappedKey(bytes), c.wrapped) << hexOf(bytes);
    }
}

// Each algorithm list is created twice, without and with user verification, giving ten cases. The
// expected algorithm is the first supported entry in list order, or -7 when the list is empty.
TEST(PasskeyCrypto, CreatedPasskeysAndTheirAssertionsVerifyWithPythonFido2) {
    if (!haveFido2())
        GTEST_SKIP() << "python3-fido2 is not installed";
    const auto hash = clientDataHash();
    nlohmann::json cases = nlohmann::json::array();
    const struct {
        std::vector<platform::CoseAlgorithmIdentifier> algorithms;
        int expectedAlgorithm;
    } lists[] = {{{}, -7}, {{-7}, -7}, {{-8, -7}, -8}, {{-257}, -257}, {{-999, -7}, -7}};
    for (const auto& list : lists) {
        for (const bool uv : {false, true}) {
            const auto created = PasskeyRegistration::create("Login.Example.com", list.algorithms, uv);
            ASSERT_TRUE(created);
            // The 16 bytes render as 32 upper-case hex digits in groups of 8-4-4-4-12 with four
            // dashes, 36 characters in all. Each insert position counts the dashes already placed.
            EXPECT_EQ(created->credentialId.size(), 16u);
            EXPECT_EQ(created->credentialIdText.size(), 36u);
            EXPECT_EQ(created->credentialIdText, hex::encode(created->credentialId, hex::Case::upper)
                                                     .insert(8, "-")
                                                     .insert(13, "-")
                                                     .insert(18, "-")
                                                     .insert(23, "-"));
            // The assertion is signed with the private key text that registration returned, so the
            // verifier can check it against the public key found in the attestation object.
            const auto signedData =
                PasskeyAssertion::sign(plainRecord(created->privateKey.view()), "Login.Example.com", hash, uv);
            ASSERT_TRUE(signedData) << signedData.error().message();
            // creation_flags and assertion_flags differ by 0x40, and user verification adds 0x04
            // to each; these are the flag bytes the case expects in the authenticator data.
            cases.push_back({{"name", std::to_string(list.expectedAlgorithm) + (uv ? "/uv" : "/up")},
                             {"rp_id", "Login.Example.com"},
                             {"alg", list.expectedAlgorithm},
                             {"creation_flags", uv ? 0x5D : 0x59},
                             {"assertion_flags", uv ? 0x1D : 0x19},
                             {"aaguid", "bc9e19883e7d455788547117b0aa2e70"},
                             {"credential_id", hexOf(created->credentialId)},
                             {"attestation_object", hexOf(created->attestationObject)},
                             {"auth_data", hexOf(signedData->authenticatorData)},
                             {"client_data_hash", hexOf(hash)},
                             {"signature", hexOf(signedData->signature)}});
        }
    }

    // All cases go to the script as one JSON document on standard input. It must exit 0 and print
    // one line per case, which the newline count below checks.
    const auto script = keel::test::sourceDir() / "tests" / "mirelle" / "authenticator" / "fido2_verify.py";
    const auto result = keel::test::runProcess({kPython, script.string()}, nlohmann::json{{"cases", cases}}.dump());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), static_cast<long>(cases.size())) << result.out;
}

// -999 and 3 match no supported algorithm, and an empty relying party id fails even with the empty
// list that otherwise picks -7.
TEST(PasskeyCrypto, NothingIsCreatedWithoutASupportedAlgorithm) {
    const std::vector<platform::CoseAlgorithmIdentifier> unsupported{-999, 3};
    EXPECT_FALSE(PasskeyRegistration::create("example.com", unsupported, false));
    EXPECT_FALSE(PasskeyRegistration::create("", {}, false));
}

// A bare P-256 private scalar as a vault entry may hold it: wrapped into the library's record, it signs, and the
// openssl command verifies the signature over the authenticator data and the client data hash.
TEST(PasskeyCrypto, ABareStoredKeyIsWrappedAndItsSignatureVerifiesWithOpenssl) {
    if (!keel::test::haveProgram("openssl"))
        GTEST_SKIP() << "the openssl command is not installed";
    // A fresh P-256 key: only its private scalar reaches the library, and only its public half
    // reaches openssl.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    BIGNUM* scalar = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar), 1);
    SecretBytes raw(32);
    // The scalar is padded to a fixed 32 big-endian bytes, because a scalar with leading zero
    // bytes converts to fewer; BN_clear_free then wipes it as it frees it.
    ASSERT_EQ(BN_bn2binpad(scalar, raw.data(), 32), 32);
    BN_clear_free(scalar);

    keel::test::TempDir dir;
    {
        FILE* pem = std::fopen((dir.path() / "pub.pem").c_str(), "w");
        ASSERT_NE(pem, nullptr);
        // The public key goes to a PEM file for the openssl command, and the key object is freed
        // once it is written.
        PEM_write_PUBKEY(pem, key);
        std::fclose(pem);
    }
    EVP_PKEY_free(key);

    const auto hash = clientDataHash();
    for (const bool uv : {false, true}) {
        // The bare 32 bytes are stored as base64 text, as an entry would hold them, and must sign
        // for both flag values.
        const auto signedData = PasskeyAssertion::sign(plainRecord(base64::encode(raw)), "shop.example", hash, uv);
        ASSERT_TRUE(signedData) << signedData.error().message();
        // Authenticator data is the 32-byte relying party id hash, then one flags byte at offset
        // 32, then a 4-byte counter.
        ASSERT_EQ(signedData->authenticatorData.size(), 37u);
        EXPECT_EQ(signedData->authenticatorData[32], uv ? 0x1D : 0x19);

        // The signed message is the authenticator data followed by the client data hash; openssl
        // hashes it with SHA-256 and checks the signature against the public key.
        std::string message(signedData->authenticatorData.begin(), signedData->authenticatorData.end());
        message.append(hash.begin(), hash.end());
        keel::test::writeFile(dir.path() / "message", message);
        keel::test::writeFile(dir.path() / "signature",
                              std::string(signedData->signature.begin(), signedData->signature.end()));
        const auto verify = keel::test::runProcess(
            {"openssl", "dgst", "-sha256", "-verify", (dir.path() / "pub.pem").string(), "-signature",
             (dir.path() / "signature").string(), (dir.path() / "message").string()});
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        EXPECT_NE(verify.out.find("Verified OK"), std::string::npos);
    }
}

// The registration key text is sealed with a 32-byte field key, and the record's password key
// carries that field key as base64, which sign uses to open the private key.
TEST(PasskeyCrypto, ASealedKeyIsOpenedWithTheEntryKeysAndAnUnopenableOneIsTriedAsItStands) {
    const auto created = PasskeyRegistration::create("example.com", {}, false);
    ASSERT_TRUE(created);
    const auto fieldKey = SecretBytes(32, 0x42);

    PasskeyRecord sealed = plainRecord("");
    sealed.isDecrypted = false;
    sealed.privateKey = SecretString(test::sealField(created->privateKey.view(), fieldKey, 1));
    sealed.keys.password = SecretString(base64::encode(fieldKey));
    EXPECT_TRUE(PasskeyAssertion::sign(sealed, "example.com", clientDataHash(), false));

    sealed.keys.password = SecretString(base64::encode(SecretBytes(32, 0x43))); // the wrong key
    // An envelope that the given key cannot open is tried as the key text itself, and it fails to
    // read as one.
    const auto wrongKey = PasskeyAssertion::sign(sealed, "example.com", clientDataHash(), false);
    ASSERT_FALSE(wrongKey);
    EXPECT_EQ(wrongKey.error().kind, PasskeyAssertion::Failure::Kind::noPrivateKey); // the envelope is no base64

    PasskeyRecord notSealed = plainRecord(created->privateKey.view());
    notSealed.isDecrypted = false; // says sealed, holds the plain text: it is used as it stands
    EXPECT_TRUE(PasskeyAssertion::sign(notSealed, "example.com", clientDataHash(), false));
}

// Key text that does not decode gives noPrivateKey with a fixed message. Text that decodes to an
// unusable key gives signingFailed, whose message is a fixed prefix followed by the library's
// detail.
TEST(PasskeyCrypto, FailuresAndTheirTexts) {
    const struct {
        const char* keyText;
        const char* rp;
        PasskeyAssertion::Failure::Kind kind;
        const char* message;
    } cases[] = {
        {"", "example.com", PasskeyAssertion::Failure::Kind::noPrivateKey,
         "This passkey's private key could not be read."},
        {"ab-_", "example.com", PasskeyAssertion::Failure::Kind::noPrivateKey,
         "This passkey's private key could not be read."}, // only the URL-safe alphabet reads it
        {"AAEC", "example.com", PasskeyAssertion::Failure::Kind::signingFailed, nullptr}, // three bytes are no key
    };
    for (const auto& c : cases) {
        // Each case signs with a valid relying party, so the failure comes from the key text
        // alone.
        const auto result = PasskeyAssertion::sign(plainRecord(c.keyText), c.rp, clientDataHash(), false);
        ASSERT_FALSE(result) << c.keyText;
        EXPECT_EQ(result.error().kind, c.kind) << c.keyText;
        if (c.message)
            EXPECT_EQ(result.error().message(), c.message);
        else
            EXPECT_TRUE(result.error().message().starts_with("This passkey could not sign: "))
                << result.error().message();
    }

    const auto created = PasskeyRegistration::create("example.com", {}, false);
    ASSERT_TRUE(created);
    // A valid key with an empty relying party id still fails, as signingFailed, and its debug text
    // quotes the detail inside signingFailed("...").
    const auto noRp = PasskeyAssertion::sign(plainRecord(created->privateKey.view()), "", clientDataHash(), false);
    ASSERT_FALSE(noRp);
    EXPECT_EQ(noRp.error().kind, PasskeyAssertion::Failure::Kind::signingFailed);
    EXPECT_EQ(noRp.error().debugDescription(), "signingFailed(\"" + noRp.error().detail + "\")");
    // A default Failure is noPrivateKey and prints with no detail.
    EXPECT_EQ(PasskeyAssertion::Failure{}.debugDescription(), "noPrivateKey");
    // These are the same flag bytes the fido2 cases expect for assertions.
    EXPECT_EQ(PasskeyAssertion::flags(false), 0x19);
    EXPECT_EQ(PasskeyAssertion::flags(true), 0x1D);
}

} // namespace
