// The software token's register and sign operations, and the signing-key text.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "codec/Base32.h"
#include "crypto/EcKey.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/mirelle/U2fTestKeys.h"
#include "tests/mirelle/u2f_token/TokenRequests.h"
#include "u2f/SignedBytes.h"
#include "u2f/Token.h"

using namespace mirelle::test;
using mirelle::u2f::client::SigningKey;
using mirelle::u2f::error::Error;
namespace crypto = mirelle::crypto;
namespace raw = mirelle::u2f::proto::raw_message;
namespace token = mirelle::u2f::client::token;

TEST(SoftwareToken, RegisterMakesACredentialNamedByApplicationAndChallenge) {
    const U2fAttestation attestation;
    const auto request = registerRequest();
    const auto registered = token::register_(request, attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(registered.has_value()) << registered.error().message();
    const raw::RegisterResponse& response = registered->response;

    // Application then challenge gives 64 bytes, whose unpadded base32 is the 103-character
    // handle.
    const auto named = concat({std::vector<std::uint8_t>(request.application.begin(), request.application.end()),
                               std::vector<std::uint8_t>(request.challenge.begin(), request.challenge.end())});
    const auto expectedHandle = mirelle::codec::base32Encode(named);
    EXPECT_EQ(response.key_handle, std::string_view(expectedHandle));
    EXPECT_EQ(response.key_handle.size(), 103u);
    EXPECT_EQ(response.key_handle_length, 103);
    EXPECT_EQ(registered->key.key_handle, response.key_handle);
    EXPECT_EQ(response.reserved, 0x05);
    EXPECT_EQ(response.attestation_cert, attestation.certificate);
    // Puts an upper bound on the DER signature length.
    EXPECT_LE(response.signature.size(), 73u);

    // The user key is the stored private key's, and the attestation key signed the registration bytes.
    const auto credential = crypto::EcPrivateKey::fromPkcs8(crypto::Curve::P256, registered->key.private_key);
    ASSERT_TRUE(credential.has_value());
    EXPECT_EQ(toHex(response.user_public_key), toHex(u2fPointOf(*credential)));
    // 0x00, application, challenge, handle, then the user point, signed by the attestation key.
    const auto signedBytes = concat({{0x00},
                                     std::vector<std::uint8_t>(request.application.begin(), request.application.end()),
                                     std::vector<std::uint8_t>(request.challenge.begin(), request.challenge.end()),
                                     std::vector<std::uint8_t>(response.key_handle.begin(), response.key_handle.end()),
                                     u2fPointOf(*credential)});
    EXPECT_TRUE(u2fVerifies(u2fPointOf(attestation.key), signedBytes, response.signature));

    // The same application and challenge again: the same handle, another key.
    const auto again = token::register_(request, attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->key.key_handle, registered->key.key_handle);
    EXPECT_NE(again->key.private_key, registered->key.private_key);
}

TEST(SoftwareToken, RegisterRefusesAnAttestationKeyThatIsNotPkcs8P256) {
    const U2fAttestation attestation;
    const auto p384 = *crypto::EcPrivateKey::generate(crypto::Curve::P384)->toPkcs8();
    // Junk bytes, empty bytes and a P-384 key each fail with KeyFormat and a non-empty message.
    for (const auto& key : {mirelle::SecureBytes{1, 2, 3}, mirelle::SecureBytes{}, p384}) {
        const auto registered = token::register_(registerRequest(), attestation.certificate, key);
        ASSERT_FALSE(registered.has_value());
        EXPECT_EQ(registered.error().kind(), Error::Kind::KeyFormat);
        EXPECT_FALSE(registered.error().message().empty());
    }
}

TEST(SoftwareToken, SignFollowsTheControlByteAndPresence) {
    const U2fAttestation attestation;
    const auto registered = token::register_(registerRequest(), attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(registered.has_value());
    const SigningKey& key = registered->key;
    const auto userPoint = registered->response.user_public_key;

    // Control 0x03 needs presence. 0x08 signs either way and reports the presence it was given.
    // 0x07 always gets 0x6985, and 0x05 gets 0x6D00.
    const struct {
        std::uint8_t control;
        bool presence;
        std::optional<std::uint16_t> refusal; // the status word, or nothing for a signature
    } cases[] = {
        {0x03, true, std::nullopt}, {0x08, false, std::nullopt}, {0x08, true, std::nullopt}, {0x03, false, 0x6985},
        {0x07, true, 0x6985},       {0x07, false, 0x6985},       {0x05, true, 0x6D00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " presence " << c.presence);
        const auto request = authenticateRequest(c.control, key.key_handle);
        // Counter 0x01020304 must appear in the signed bytes as 01 02 03 04.
        const auto response = token::sign(request, key, 0x01020304, c.presence);
        if (c.refusal) {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error(), Error::StatusWord(*c.refusal));
            continue;
        }
        ASSERT_TRUE(response.has_value()) << response.error().message();
        EXPECT_EQ(response->user_presence, c.presence ? 1 : 0);
        EXPECT_EQ(response->counter, 0x01020304u);
        const auto signedBytes =
            concat({std::vector<std::uint8_t>(request.application.begin(), request.application.end()),
                    {response->user_presence, 0x01, 0x02, 0x03, 0x04},
                    std::vector<std::uint8_t>(request.challenge.begin(), request.challenge.end())});
        EXPECT_TRUE(u2fVerifies(userPoint, signedBytes, response->signature));
    }
}

TEST(SoftwareToken, SignRefusesAKeyOfAnotherApplicationOrNotPkcs8) {
    const U2fAttestation attestation;
    const auto registered = token::register_(registerRequest(0xC1, 0xA1), attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(registered.has_value());

    // Registered for application A1; asked to sign for B2 (whatever handle the request names).
    const auto foreign =
        token::sign(authenticateRequest(0x03, registered->key.key_handle, 0xB2), registered->key, 0, true);
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error(), Error::StatusWord(0x6A80));

    // Handles that are too short (3 characters), too long (104 characters), or 103 characters
    // ending in "B" are all refused with 0x6A80. This happens although the private key is valid,
    // because the handle is checked before the key is used.
    for (const std::string& handle :
         {std::string("abc"), registered->key.key_handle + "A", registered->key.key_handle.substr(0, 102) + "B"}) {
        const SigningKey odd{handle, registered->key.private_key};
        EXPECT_EQ(token::sign(authenticateRequest(0x03, handle), odd, 0, true).error(), Error::StatusWord(0x6A80))
            << handle;
    }

    // An empty private key with a valid handle and control 0x08, so presence plays no part. The
    // error is KeyFormat rather than a status word.
    const SigningKey notPkcs8{registered->key.key_handle, {}};
    const auto unreadable = token::sign(authenticateRequest(0x08, notPkcs8.key_handle), notPkcs8, 0, false);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind(), Error::Kind::KeyFormat);
}

TEST(SoftwareToken, KeyHandleNamesItsApplication) {
    const auto application = filled32(0xA1);
    const std::string handle = token::make_key_handle(application, filled32(0xC1));
    EXPECT_TRUE(token::key_handle_names_application(handle, application));
    EXPECT_FALSE(token::key_handle_names_application(handle, filled32(0xA2)));
    // An empty handle names no application.
    EXPECT_FALSE(token::key_handle_names_application("", application));
    // A padded handle is refused.
    EXPECT_FALSE(token::key_handle_names_application(handle + "=", application));
}

TEST(SigningKeyText, RoundTripsAndReadsLeniently) {
    const SigningKey key{"KEYHANDLE", mirelle::SecureBytes{0xFB, 0xFF, 0x00, 0x01}};
    // The handle, ".", then the unpadded base64url of the key bytes. FB FF 00 01 splits into the
    // 6-bit groups 62, 63, 60, 0, 0 and 16, which gives "-_8AAQ".
    const auto text = key.to_string();
    EXPECT_EQ(std::string_view(text), "KEYHANDLE.-_8AAQ");
    EXPECT_EQ(SigningKey::from_string(text), key);

    // "R" (17) differs from "Q" (16) only in the low bits that fall past the last byte.
    const struct {
        const char* text;
        std::optional<SigningKey> key;
    } cases[] = {
        {"KEYHANDLE.-_8AAQ==", key},        // padding accepted
        {"KEYHANDLE.-_8AAR", key},          // trailing bits tolerated
        {"KEYHANDLE.-_8AAQ.anything", key}, // from a second "." on, ignored
        {"KH.", SigningKey{"KH", {}}},      // no key bytes: refused only when it signs
        {".AQ", SigningKey{"", {0x01}}},
        {"no dot", std::nullopt},
        {"KH.+/8A", std::nullopt},  // standard alphabet
        {"KH.A", std::nullopt},     // not a base64 length
        {"K\xff.AQ", std::nullopt}, // not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(SigningKey::from_string(c.text), c.key) << c.text;
}
