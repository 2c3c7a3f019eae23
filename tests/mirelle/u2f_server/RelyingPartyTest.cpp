// The relying party's side: building requests, and checking register and sign answers, against the library's own
// client and against answers made by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "crypto/Digest.h"
#include "crypto/EcKey.h"
#include "crypto/KeyEncoding.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/mirelle/rp/TestCertificates.h"
#include "u2f/Apdu.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/Client.h"
#include "u2f/RegisterMessages.h"
#include "u2f/Registration.h"
#include "u2f/RequestBuilder.h"
#include "u2f/SignedBytes.h"

using namespace mirelle::test;
using mirelle::u2f::error::Error;
using mirelle::u2f::server::U2fRequestBuilder;
using namespace mirelle::u2f::proto::web_message;
namespace client = mirelle::u2f::client::client;
namespace crypto = mirelle::crypto;
namespace server = mirelle::u2f::server;
namespace raw = mirelle::u2f::proto::raw_message;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;

namespace {

// Serves as the app id in built requests and as the origin in client data; the hand-made answers
// hash it to get the application parameter.
constexpr const char* kAppId = "https://example.com";

// Copies the fixed-size digest into a vector so callers can view it as a 32-byte span or
// concatenate it.
std::vector<std::uint8_t> sha256(std::span<const std::uint8_t> bytes) {
    const auto digest = crypto::sha256(bytes);
    return {digest.begin(), digest.end()};
}

// An attestation key with a self-signed certificate, as a token maker would have.
struct Attestation {
    crypto::PkeyPtr key = mirelle::test::p256Key();
    // The certificate is issued by the attestation key to itself: the same key is passed as
    // subject and issuer key.
    std::vector<std::uint8_t> certificate = mirelle::test::derOf(
        mirelle::test::makeTestCertificate(key.get(), key.get(), nullptr, "U2F test", false).get());
    // `client::register_` takes the attestation key in PKCS#8 form, so the key is encoded once
    // here next to the certificate.
    mirelle::SecureBytes pkcs8 = *crypto::encodePrivateKey(key.get(), crypto::PrivateKeyForm::Pkcs8);
};

// Writes the whole frame, data followed by the two status bytes, and base64url-encodes it.
// `registration_data` and `signature_data` carry frames in this form.
std::string frameText(const apdu::Response& frame) {
    std::vector<std::uint8_t> bytes;
    frame.write_to(bytes);
    return urlBase64(bytes);
}

// A registration answer made by hand, signed over the given client data with the attestation key.
U2fRegisterResponse handMadeRegistration(EVP_PKEY* attestationKey, const std::vector<std::uint8_t>& certificate,
                                         const std::string& clientData, const std::string& origin) {
    // A new user key is made on each call, and only its public point goes into the answer.
    const auto user = *crypto::EcPrivateKey::generate(crypto::Curve::P256);
    const auto point = *user.publicKey();
    raw::RegisterResponse message;
    // The handle and its declared length are set separately, and 8 is the length of "HANDMADE".
    message.key_handle = "HANDMADE";
    message.key_handle_length = 8;
    // Uncompressed point layout: 0x04 at offset 0, x at offsets 1..32, y at offsets 33..64, 65
    // bytes in all.
    message.user_public_key[0] = 0x04;
    std::copy(point.x.begin(), point.x.end(), message.user_public_key.begin() + 1);
    std::copy(point.y.begin(), point.y.end(), message.user_public_key.begin() + 33);
    message.attestation_cert = certificate;
    // The application parameter is SHA-256 of the origin and the challenge parameter is SHA-256 of
    // the client data text. Passing another origin therefore gives a signature that fails against
    // `kAppId`.
    const auto application = sha256(textBytes(origin));
    const auto challenge = sha256(textBytes(clientData));
    // The signed bytes are 0x00, application, challenge, key handle, then the user point. This is
    // the layout TokenTest checks for the token's own registrations.
    message.signature = mirelle::test::signSha256(
        attestationKey, mirelle::u2f::registrationSignedBytes(std::span<const std::uint8_t, 32>(application),
                                                              std::span<const std::uint8_t, 32>(challenge),
                                                              textBytes(message.key_handle), message.user_public_key));
    return U2fRegisterResponse{"U2F_V2", frameText(message.into_apdu()), urlBase64(textBytes(clientData))};
}

// Builds enrollment client data with `typ` "navigator.id.finishEnrollment". The default challenge
// "Y2g" is used where only the origin matters.
std::string enrollment(const std::string& origin, const std::string& challenge = "Y2g") {
    return R"({"typ":"navigator.id.finishEnrollment","challenge":")" + challenge + R"(","origin":")" + origin + "\"}";
}

} // namespace

TEST(U2fRequestBuilder, BuildsRegisterAndSignRequests) {
    // The bytes FB FF 01 split into the 6-bit groups 62, 63, 60, 1, which is "+/8B" in standard
    // base64. The builder then base64url-encodes that text.
    const std::vector<std::uint8_t> challengeBytes = {0xFB, 0xFF, 0x01};
    auto reg = U2fRequestBuilder(U2fRequestType::Register, 30).app_id(kAppId).challenge(challengeBytes).build();
    ASSERT_TRUE(reg.has_value()) << reg.error().message();
    EXPECT_EQ(reg->type, U2fRequestType::Register);
    EXPECT_EQ(reg->app_id, kAppId);
    EXPECT_EQ(reg->timeout_seconds, 30u);
    // base64url of the standard base64 text "+/8B", not of the bytes.
    const U2fRegisterRequest expected{{RegisterRequest{"U2F_V2", urlBase64(textBytes("+/8B"))}}, {}};
    EXPECT_EQ(std::get<U2fRegisterRequest>(reg->data), expected);
    EXPECT_EQ(urlBase64(textBytes("+/8B")), "Ky84Qg");

    const RegisteredKey key{"U2F_V2", "KH", std::nullopt, kAppId};
    // A sign build with no app id and no timeout leaves both unset in the request, as the next
    // checks show.
    auto sign = U2fRequestBuilder(U2fRequestType::Sign).challenge(challengeBytes).registered_keys({key}).build();
    ASSERT_TRUE(sign.has_value());
    // The sign request carries the same doubly encoded challenge text and the keys exactly as
    // given.
    EXPECT_EQ(std::get<U2fSignRequest>(sign->data), (U2fSignRequest{"Ky84Qg", {key}}));
    EXPECT_FALSE(sign->app_id.has_value());
    EXPECT_FALSE(sign->timeout_seconds.has_value());
    // An explicitly empty key list is a choice, not an omission.
    auto empty = U2fRequestBuilder(U2fRequestType::Sign).challenge(challengeBytes).registered_keys({}).build();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(std::get<U2fSignRequest>(empty->data).registered_keys.empty());
}

// Request numbers come from a shared counter. The two failing builds between `first` and `second`
// must not consume numbers, so `second` is exactly `first` plus one. This holds only while no
// other build runs at the same time.
TEST(U2fRequestBuilder, FailedBuildsTakeNoRequestNumber) {
    const std::vector<std::uint8_t> challenge = {1};
    const auto first = U2fRequestBuilder(U2fRequestType::Register).challenge(challenge).build();
    ASSERT_TRUE(first.has_value());
    // A build with no challenge fails whatever else is set.
    EXPECT_EQ(U2fRequestBuilder(U2fRequestType::Register).app_id(kAppId).build(),
              std::unexpected(Error::Generic("Unable to build a U2F request without a challenge")));
    // A sign build that never called `registered_keys` is refused, while the build at 119 with an
    // explicit empty list succeeds.
    EXPECT_EQ(
        U2fRequestBuilder(U2fRequestType::Sign).challenge(challenge).build(),
        std::unexpected(Error::Generic("Unable to build a U2F Sign request without at least one registered key")));
    const auto second = U2fRequestBuilder(U2fRequestType::Sign).challenge(challenge).registered_keys({}).build();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second->request_id, *first->request_id + 1);
}

TEST(U2fRequestBuilder, ThreadsGetDistinctRequestNumbers) {
    // 8 threads times 200 builds gives 1600 request numbers.
    constexpr int kThreads = 8, kEach = 200;
    std::mutex mutex;
    std::set<std::uint64_t> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto request =
                    U2fRequestBuilder(U2fRequestType::Register).challenge(std::vector<std::uint8_t>{1}).build();
                // Only the set insert is locked, so the builds themselves overlap across threads.
                std::lock_guard lock(mutex);
                ids.insert(*request->request_id);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // The size shows every number was distinct. A spread of exactly 1599 between the largest and
    // smallest shows the 1600 numbers have no gaps.
    EXPECT_EQ(ids.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(*ids.rbegin() - *ids.begin(), std::uint64_t{kThreads * kEach - 1});
}

TEST(U2fRelyingParty, RegistersAndVerifiesTheLibrarysOwnClient) {
    const Attestation attestation;
    const auto registerRequest =
        U2fRequestBuilder(U2fRequestType::Register).app_id(kAppId).challenge(textBytes("challenge")).build();
    ASSERT_TRUE(registerRequest.has_value());
    // The library's client plays the token here. It returns both the register response and the
    // signing key it kept.
    const auto answer = client::register_(*registerRequest, kAppId, attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(answer.has_value()) << answer.error().message();

    // `get_registration` parses the frame and checks the attestation signature against the client
    // data.
    const auto registration = server::get_registration(answer->response);
    ASSERT_TRUE(registration.has_value()) << registration.error().message();
    EXPECT_EQ(registration->version, "U2F_V2");
    EXPECT_EQ(registration->app_id, kAppId);
    EXPECT_EQ(registration->key_handle, answer->key.key_handle);
    EXPECT_EQ(registration->attestation_certificate, attestation.certificate);
    EXPECT_EQ(registration->get_registered_key(),
              (RegisteredKey{"U2F_V2", answer->key.key_handle, std::nullopt, kAppId}));

    const auto signRequest = U2fRequestBuilder(U2fRequestType::Sign)
                                 .app_id(kAppId)
                                 .challenge(textBytes("again"))
                                 .registered_keys({registration->get_registered_key()})
                                 .build();
    ASSERT_TRUE(signRequest.has_value());
    // Both presence values are signed with counter 77, and the server must report each one back
    // unchanged.
    for (const bool presence : {true, false}) {
        const auto signedAnswer = client::sign(*signRequest, answer->key, kAppId, 77, presence);
        ASSERT_TRUE(signedAnswer.has_value()) << signedAnswer.error().message();
        const auto check = server::validate_signature(*signedAnswer, registration->user_public_key);
        ASSERT_TRUE(check.has_value()) << check.error().message();
        EXPECT_EQ(check->user_presence, presence);
        EXPECT_EQ(check->counter, 77u);

        // Readable client data with the same origin but another challenge no longer matches the signature.
        U2fSignResponse altered = *signedAnswer;
        // Only the challenge changes, so the challenge hash no longer matches what the user key
        // signed.
        altered.client_data = urlBase64(textBytes(
            R"({"typ":"navigator.id.getAssertion","challenge":"other","origin":")" + std::string(kAppId) + "\"}"));
        EXPECT_EQ(server::validate_signature(altered, registration->user_public_key),
                  std::unexpected(Error::Sign("Invalid signature")));
    }

    // The registration path reports the same mismatch under the Register kind rather than the Sign
    // kind.
    U2fRegisterResponse altered = answer->response;
    altered.client_data = urlBase64(textBytes(enrollment(kAppId, "other")));
    EXPECT_EQ(server::get_registration(altered), std::unexpected(Error::Register("Invalid signature")));
}

TEST(U2fRelyingParty, RefusesBrokenRegistrations) {
    const Attestation attestation;
    const std::string clientData = enrollment(kAppId);
    const U2fRegisterResponse good =
        handMadeRegistration(attestation.key.get(), attestation.certificate, clientData, kAppId);
    // The unaltered answer passes, so each case below fails only because of its one change.
    ASSERT_TRUE(server::get_registration(good).has_value());

    // A P-384 key from OpenSSL's quick keygen, with a self-signed certificate, for the wrong-curve
    // case.
    const auto p384 = crypto::PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
    const auto p384Cert =
        mirelle::test::derOf(mirelle::test::makeTestCertificate(p384.get(), p384.get(), nullptr, "P-384", false).get());
    const auto notACertificate = hex("3003020101");

    // Copies the good answer and applies a single change to the copy.
    const auto with = [&](auto change) {
        U2fRegisterResponse response = good;
        change(response);
        return response;
    };
    // An empty `text` means only the error kind is checked. "BQ*" fails at offset 2 because '*' is
    // the first bad symbol. "BQ" decodes to one byte, too short for a status word. A bare 0x9000
    // frame carries no data. 0x6985 shows as 27013, its decimal value. The P-384 answer is signed
    // with the P-384 key, so the refusal comes from the certificate check.
    const struct {
        const char* name;
        U2fRegisterResponse response;
        Error::Kind kind;
        std::string text; // the display text, where it is fixed
    } cases[] = {
        {"another version", with([](auto& r) { r.version = "U2F_V1"; }), Error::Kind::Version, "Unsupported version"},
        {"registration data not base64url", with([](auto& r) { r.registration_data = "BQ*"; }), Error::Kind::Register,
         "Invalid symbol at offset 2"},
        {"one byte", with([](auto& r) { r.registration_data = "BQ"; }), Error::Kind::MalformedApdu, ""},
        {"a bare status word", with([](auto& r) { r.registration_data = urlBase64(hex("9000")); }),
         Error::Kind::MalformedApdu, ""},
        {"status 0x6985", with([](auto& r) { r.registration_data = urlBase64(hex("6985")); }), Error::Kind::StatusWord,
         "U2f Error Code: 27013"},
        {"client data not base64url", with([](auto& r) { r.client_data = "e30!"; }), Error::Kind::Register, ""},
        {"client data not client data", with([](auto& r) { r.client_data = urlBase64(textBytes("{}")); }),
         Error::Kind::Register, "missing field `typ`"},
        {"a certificate that does not parse",
         handMadeRegistration(attestation.key.get(), notACertificate, clientData, kAppId), Error::Kind::Certificate,
         ""},
        {"certificate with a P-384 key", handMadeRegistration(p384.get(), p384Cert, clientData, kAppId),
         Error::Kind::Certificate,
         "Invalid certificate: Attestation key is not a P-256 key: the key is on another curve"},
        {"signed for another application",
         handMadeRegistration(attestation.key.get(), attestation.certificate, clientData, "https://other.example"),
         Error::Kind::Register, "Invalid signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto registration = server::get_registration(c.response);
        ASSERT_FALSE(registration.has_value());
        EXPECT_EQ(registration.error().kind(), c.kind);
        if (!c.text.empty()) {
            EXPECT_EQ(registration.error().message(), c.text);
        }
    }
}

TEST(U2fRelyingParty, RefusesBrokenSignatures) {
    const auto user = *crypto::EcPrivateKey::generate(crypto::Curve::P256);
    const auto point = *user.publicKey();
    // The registered user key in uncompressed form, as `validate_signature` takes it.
    const auto publicKey = concat({{0x04}, point.x, point.y});
    const std::string clientData =
        R"({"typ":"navigator.id.getAssertion","challenge":"c","origin":"https://a.example"})";
    const auto application = sha256(textBytes("https://a.example"));
    const auto challenge = sha256(textBytes(clientData));
    // TokenTest shows counter 0x01020304 signed as 01 02 03 04. By the same big-endian rule,
    // counter 5 becomes 00 00 00 05.
    const auto counter = mirelle::u2f::counterBytes(5);
    // The signed bytes are application, presence byte 1, counter bytes, then challenge hash. These
    // match the presence 1 and counter 5 put in the message at 254.
    const auto signature = *user.sign(mirelle::u2f::authenticationSignedBytes(
        std::span<const std::uint8_t, 32>(application), 1, counter, std::span<const std::uint8_t, 32>(challenge)));
    const raw::AuthenticateResponse message{1, 5, signature};
    const U2fSignResponse good{"KH", frameText(message.into_apdu()), urlBase64(textBytes(clientData))};
    const auto check = server::validate_signature(good, publicKey);
    ASSERT_TRUE(check.has_value()) << check.error().message();
    EXPECT_EQ(check->counter, 5u);

    const auto other = *crypto::EcPrivateKey::generate(crypto::Curve::P256)->publicKey();
    // Compressed form: prefix 0x02 when y is even and 0x03 when odd, judged by y's last byte. The
    // server accepts this form too.
    const auto compressed = concat({{static_cast<std::uint8_t>(0x02 | (point.y.back() & 1))}, point.x});
    EXPECT_TRUE(server::validate_signature(good, compressed).has_value());

    // "four data bytes" sends 01 00 00 00 before the status 0x9000. That is one byte short of a
    // presence byte plus a 4-byte counter, so it fails as an I/O error. A base64url error keeps
    // the Register kind even on this signing path.
    const struct {
        const char* name;
        std::string signatureData;
        std::vector<std::uint8_t> key;
        Error error;
    } cases[] = {
        {"a 64-byte key without its prefix", good.signature_data, concat({point.x, point.y}),
         Error::Sign("Invalid public key")},
        {"a point off the curve", good.signature_data, concat({{0x04}, point.x, point.x}),
         Error::Sign("Invalid public key")},
        {"another key", good.signature_data, concat({{0x04}, other.x, other.y}), Error::Sign("Invalid signature")},
        {"a signature that is not DER", frameText(raw::AuthenticateResponse{1, 5, hex("0102")}.into_apdu()), publicKey,
         Error::Sign("Invalid signature")},
        {"another counter", frameText(raw::AuthenticateResponse{1, 6, signature}.into_apdu()), publicKey,
         Error::Sign("Invalid signature")},
        {"another presence byte", frameText(raw::AuthenticateResponse{0, 5, signature}.into_apdu()), publicKey,
         Error::Sign("Invalid signature")},
        {"four data bytes", urlBase64(hex("010000009000")), publicKey, Error::Io()},
        {"one byte", "AQ", publicKey, Error::MalformedApdu()},
        {"status 0x6a80", urlBase64(hex("6a80")), publicKey, Error::StatusWord(0x6A80)},
        {"not base64url", "AQ*", publicKey, Error::Register("Invalid symbol at offset 2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Client data stays fixed, so only the frame or the key differs from the good answer.
        EXPECT_EQ(server::validate_signature(U2fSignResponse{"KH", c.signatureData, good.client_data}, c.key),
                  std::unexpected(c.error));
    }
}
