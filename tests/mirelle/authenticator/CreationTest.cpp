/*
 * Checks what the exported creation call returns: which offered COSE algorithm it picks, the byte
 * layout of the authenticator data and attestation object, the CBOR private-key record, AAGUID
 * parsing, and which inputs it refuses. Most cases go through create() from PasskeyCalls.h, which
 * copies the results out and frees the handle. recordOf() turns the returned private-key text back
 * into a PrivateKeyResponse so a test can read the key size and algorithm. RefusedInputs calls the
 * C function directly, because it needs null pointers that create() cannot pass.
 */
#include <gtest/gtest.h>

#include "crypto/Digest.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/authenticator/PasskeyCalls.h"
#include "webauthn/AttestationObject.h"
#include "webauthn/PrivateKeyResponse.h"

using namespace mirelle::test;
using mirelle::webauthn::CoseAlgorithmIdentifier;
using mirelle::webauthn::PrivateKeyResponse;

namespace {

// Decodes standard base64 and then CBOR. If either step fails, the EXPECT records the failure and
// a default record comes back, so the calling test reports a mismatch instead of stopping.
PrivateKeyResponse recordOf(const std::string& text) {
    auto bytes = mirelle::codec::base64Decode(text, mirelle::codec::Base64Alphabet::Standard);
    EXPECT_TRUE(bytes.has_value());
    auto record = PrivateKeyResponse::from_cbor(bytes.value_or(std::vector<std::uint8_t>{}));
    EXPECT_TRUE(record.has_value());
    return record.value_or(PrivateKeyResponse{});
}

} // namespace

TEST(Creation, AlgorithmChoice) {
    struct Case {
        std::vector<std::int32_t> offered;
        std::optional<CoseAlgorithmIdentifier> chosen;
    } cases[] = {
        {{-7, -35}, CoseAlgorithmIdentifier::ES384}, // ES384 wins wherever it stands
        {{-257, -8, -7}, CoseAlgorithmIdentifier::RSA},
        {{-8, -7}, CoseAlgorithmIdentifier::Ed25519},
        {{-65535, -7}, CoseAlgorithmIdentifier::ES256}, // RS1 is never chosen
        {{-36, -8}, CoseAlgorithmIdentifier::Ed25519},  // unknown numbers are passed over
        {{-65535}, std::nullopt},
        {{}, std::nullopt},
        {{-36, 0, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.offered));
        auto created = create(c.offered);
        // Lists with no accepted algorithm, the empty list among them, must yield no passkey at
        // all. That is why has_value is compared before any record is read.
        ASSERT_EQ(created.has_value(), c.chosen.has_value());
        if (created) {
            EXPECT_EQ(recordOf(created->privateKey).key_alg, *c.chosen);
        }
    }
}

// Worked size for ES256: 32 rp-id hash bytes, 1 flag byte, 4 counter bytes, 16 AAGUID bytes, 2
// length bytes and the 16-byte id end at offset 71. That leaves 148 - 71 = 77 bytes of COSE key,
// and the rows differ only in this tail.
TEST(Creation, AuthenticatorDataSizesAndLayout) {
    struct Case {
        std::int32_t alg;
        std::size_t authDataSize;
        std::size_t keySize;
        const char* coseStart;
    } cases[] = {
        {-7, 148, 32, "a5010203262001215820"},
        {-35, 181, 48, "a501020338222002215830"},
        {-8, 115, 32, "a5010103272006215820"},
        {-257, 343, 0, "a401030339010020590100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alg);
        // Flags 0x5D include 0x40, so attested credential data follows the 37-byte fixed part
        // (compare the 0x19 test).
        auto created = create({c.alg}, 0x5D);
        ASSERT_TRUE(created.has_value());
        const auto authData = created->authData();
        ASSERT_EQ(authData.size(), c.authDataSize);
        const auto rpHash = mirelle::crypto::sha256(textBytes("example.org"));
        EXPECT_TRUE(std::equal(rpHash.begin(), rpHash.end(), authData.begin()));
        EXPECT_EQ(authData[32], 0x5D);
        EXPECT_EQ(toHex({authData.begin() + 33, authData.begin() + 37}), "00000000");
        EXPECT_EQ(toHex({authData.begin() + 37, authData.begin() + 53}), "8d1a2b3c4d5e6f708192a3b4c5d6e7f8");
        // A two-byte big-endian length, 0x0010 = 16, followed by the id itself.
        EXPECT_EQ(toHex({authData.begin() + 53, authData.begin() + 71}), "0010" + toHex(kCredentialId16));
        const std::string cose = toHex({authData.begin() + 71, authData.end()});
        EXPECT_EQ(cose.substr(0, std::string(c.coseStart).size()), c.coseStart);
        // RSA rows have keySize 0, so their private-key size is not checked.
        if (c.keySize) {
            EXPECT_EQ(recordOf(created->privateKey).private_key.size(), c.keySize);
        }
    }
}

TEST(Creation, AttestationObjectBytes) {
    auto created = create({-7});
    ASSERT_TRUE(created.has_value());
    const std::string prefix = "a3"
                               "63666d74"           // "fmt"
                               "646e6f6e65"         // "none"
                               "6761747453746d74"   // "attStmt"
                               "a0"                 // {}
                               "686175746844617461" // "authData"
                               "5894";              // 148-byte string
    // The prefix is 60 hex digits, which is 30 bytes. Adding the 148 bytes named by head 58 94
    // gives 178, so nothing may follow authData.
    EXPECT_EQ(toHex(created->attestationObject).substr(0, prefix.size()), prefix);
    EXPECT_EQ(created->attestationObject.size(), prefix.size() / 2 + 148);
    // Our own reader takes it back.
    auto parsed = mirelle::webauthn::AttestationObject::from_bytes(created->attestationObject);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->fmt, "none");
    ASSERT_TRUE(parsed->auth_data.attested_credential_data.has_value());
    EXPECT_EQ(parsed->auth_data.attested_credential_data->credential_id, kCredentialId16);
}

TEST(Creation, WithoutTheAttestedBitTheAuthenticatorDataIsBare) {
    // Flags 0x19 lack the 0x40 bit, so the authenticator data stops after the rp-id hash, flags
    // and counter.
    auto created = create({-7}, 0x19);
    ASSERT_TRUE(created.has_value());
    const auto authData = created->authData();
    EXPECT_EQ(authData.size(), 37u);
    EXPECT_EQ(authData[32], 0x19);
    // A key was still made.
    EXPECT_EQ(recordOf(created->privateKey).private_key.size(), 32u);
}

TEST(Creation, PrivateKeyRecordBytes) {
    auto created = create({-7});
    ASSERT_TRUE(created.has_value());
    auto bytes = mirelle::codec::base64Decode(created->privateKey, mirelle::codec::Base64Alphabet::Standard).value();
    const std::string hex = toHex(bytes);
    // 0x98 0x20 is a CBOR array head with a one-byte count of 32, so the ES256 key is written as
    // 32 small integers rather than as a byte string.
    EXPECT_EQ(hex.substr(0, 30), "a26b" + toHex(textBytes("private_key")) +
                                     "98"
                                     "20");
    EXPECT_EQ(hex.substr(hex.size() - 28), "67" + toHex(textBytes("key_alg")) + "65" + toHex(textBytes("ES256")));
    // Standard alphabet with padding: the text is a multiple of four characters long.
    EXPECT_EQ(created->privateKey.size() % 4, 0u);
}

TEST(Creation, EveryCallMakesANewKey) {
    auto a = create({-8});
    auto b = create({-8});
    ASSERT_TRUE(a && b);
    // Two calls with identical input must differ, which shows each creation draws a fresh key.
    EXPECT_NE(a->privateKey, b->privateKey);
    EXPECT_NE(a->attestationObject, b->attestationObject);
}

// Four spellings (hyphenated, braced upper case, URN-prefixed, bare hex) must all give the same 16
// bytes at offsets 37 to 52.
TEST(Creation, AaguidForms) {
    for (const char* aaguid : {"8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8", "{8D1A2B3C-4D5E-6F70-8192-A3B4C5D6E7F8}",
                               "URN:UUID:8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8", "8d1a2b3c4d5e6f708192a3b4c5d6e7f8"}) {
        SCOPED_TRACE(aaguid);
        auto created = create({-7}, 0x59, "example.org", aaguid);
        ASSERT_TRUE(created.has_value());
        const auto authData = created->authData();
        EXPECT_EQ(toHex({authData.begin() + 37, authData.begin() + 53}), "8d1a2b3c4d5e6f708192a3b4c5d6e7f8");
    }
    // A UUID one hex digit short must be refused rather than padded.
    EXPECT_FALSE(create({-7}, 0x59, "example.org", "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f").has_value()); // 35
    EXPECT_FALSE(create({-7}, 0x59, "example.org", "not a uuid").has_value());
}

// Inputs that must give no passkey: each of them would otherwise crash, or report as created a credential that
// is bound to nothing or carries a truncated id.
TEST(Creation, RefusedInputs) {
    const std::int32_t es256[] = {-7};
    const std::vector<std::uint8_t> id(16, 7);
    // 0xC3 opens a two-byte UTF-8 sequence, but the string ends right after it.
    const char invalidUtf8[] = {'e', 'x', static_cast<char>(0xC3), 0};
    struct Case {
        const char* name;
        const char* aaguid;
        const std::uint8_t* id;
        std::size_t idLen;
        const char* rpId;
        const std::int32_t* algs;
        std::size_t algCount;
    } cases[] = {
        {"empty relying-party id", kAaguid, id.data(), id.size(), "", es256, 1},
        {"relying-party id not UTF-8", kAaguid, id.data(), id.size(), invalidUtf8, es256, 1},
        {"null relying-party id", kAaguid, id.data(), id.size(), nullptr, es256, 1},
        {"null AAGUID", nullptr, id.data(), id.size(), "example.org", es256, 1},
        {"null credential id with a length", kAaguid, nullptr, 16, "example.org", es256, 1},
        {"null algorithm list with a count", kAaguid, id.data(), id.size(), "example.org", nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(generate_credential_creation_response(c.aaguid, c.id, c.idLen, c.rpId, 0x59, c.algs, c.algCount),
                  nullptr);
    }
    // A null credential id of length 0 is an empty id, not a fault.
    AuthenticatorCreationResponse* r =
        generate_credential_creation_response(kAaguid, nullptr, 0, "example.org", 0x59, es256, 1);
    EXPECT_NE(r, nullptr);
    // A non-null handle must still be released through response_free.
    response_free(r);
}

TEST(Creation, CredentialIdLengthLimit) {
    // 65,535 bytes is what the two-byte length can say; one more must not wrap around to 0.
    const std::vector<std::uint8_t> longest(65535, 0xAB);
    auto created = create({-7}, 0x59, "example.org", kAaguid, longest);
    ASSERT_TRUE(created.has_value());
    const auto authData = created->authData();
    // Bytes 53 and 54 hold the length 0xFFFF. A 65,536-byte id would need 0x10000, which does not
    // fit in two bytes.
    EXPECT_EQ(authData[53], 0xFF);
    EXPECT_EQ(authData[54], 0xFF);
    EXPECT_FALSE(create({-7}, 0x59, "example.org", kAaguid, std::vector<std::uint8_t>(65536, 0xAB)).has_value());
}
