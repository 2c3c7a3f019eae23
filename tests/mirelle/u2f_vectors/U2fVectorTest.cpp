// The public U2F vectors (FIDO raw message examples, the Discretix registration, the negative cases and the APDU
// examples): framing, the signed bytes, the signatures, and what the relying-party checks make of them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/Digest.h"
#include "crypto/EcKey.h"
#include "crypto/Verify.h"
#include "mirelle/x509/Certificate.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/support/TestSupport.h"
#include "u2f/Apdu.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"
#include "u2f/Registration.h"
#include "u2f/SignedBytes.h"
#include "u2f/Token.h"
#include "u2f/U2FSToken.h"
#include "u2f/VersionMessages.h"
#include "u2f/WebMessage.h"

using namespace mirelle::test;
using mirelle::u2f::error::Error;
using nlohmann::json;
namespace crypto = mirelle::crypto;
namespace raw = mirelle::u2f::proto::raw_message;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;
namespace server = mirelle::u2f::server;
namespace web = mirelle::u2f::proto::web_message;

namespace {

// Parses the whole vector file at `<dir>/u2f/u2f.json` in one go; every test reads its vectors
// through here, and nlohmann's parse throws on malformed JSON, which gtest reports as a failed
// test.
json loadVectors(const std::filesystem::path& dir) {
    return json::parse(keel::test::readFile(dir / "u2f" / "u2f.json"));
}

// The JSON value must be a string; `get<std::string>` throws on any other type before any hex
// decoding happens.
std::vector<std::uint8_t> hexOf(const json& value) {
    return hex(value.get<std::string>());
}

// Used for both U2F parameters: the application parameter is the digest of the app id text and the
// challenge parameter is the digest of the client data text, as the tests check against the
// vectors' `*_parameter_hex` fields.
std::array<std::uint8_t, 32> sha256Of(const std::string& text) {
    return crypto::sha256(textBytes(text));
}

// Copies the span into an owning vector so it can be passed to `toHex`.
std::vector<std::uint8_t> asVector(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// The point comes from the vectors' `user_public_key_hex`. When it does not form a P-256 key, the
// `&&` returns false without calling verify on an empty key, so a bad point reads as a failed
// signature.
bool verifiesWithPoint(std::span<const std::uint8_t> point, std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> signature) {
    const auto key = crypto::ecPublicKeyFromPoint(crypto::Curve::P256, point);
    return key && crypto::verifyWithKey(key.get(), "SHA2-256", message, signature);
}

bool verifiesWithCertificate(std::span<const std::uint8_t> der, std::span<const std::uint8_t> message,
                             std::span<const std::uint8_t> signature) {
    // A certificate that does not parse is recorded as a test failure, not only as a false result.
    // A negative case that expects false therefore cannot pass just because its certificate is
    // broken.
    const auto certificate = mirelle::x509::parse_certificate(der);
    EXPECT_TRUE(certificate.has_value());
    if (!certificate)
        return false;
    // The verifying key is taken from the certificate's SubjectPublicKeyInfo, so the certificate
    // alone decides the key; no validity dates or chain are looked at here.
    const auto key = crypto::publicKeyFromSpki(certificate->subjectPublicKeyInfo());
    return key && crypto::verifyWithKey(key.get(), "SHA2-256", message, signature);
}

// The registration bytes of a raw register response, taken apart by position (the key handle of a hardware
// token is binary, which the library's raw reader does not accept as a key handle text).
struct RegistrationParts {
    // The four pieces, in the order they appear in the message.
    std::vector<std::uint8_t> userKey, keyHandle, certificate, signature;
};

// Expects a complete register response and reads it by fixed offsets without bounds checks. Byte 0
// is skipped, bytes 1–65 are the 65-byte user key, byte 66 is the handle length L, and the handle
// follows. For example, with L = 64 the certificate starts at offset 131. Everything after the
// certificate is the signature.
RegistrationParts split(const std::vector<std::uint8_t>& message) {
    RegistrationParts parts;
    parts.userKey.assign(message.begin() + 1, message.begin() + 66);
    const std::size_t handleLength = message[66];
    parts.keyHandle.assign(message.begin() + 67, message.begin() + 67 + static_cast<std::ptrdiff_t>(handleLength));
    const std::span<const std::uint8_t> rest(message.data() + 67 + handleLength, message.size() - 67 - handleLength);
    // The certificate length is read from the DER header at the front of the remainder. The slice
    // is capped at 128 bytes so that `first()` never asks for more than the remainder holds. The
    // length is dereferenced unchecked, so it must be readable.
    const std::size_t certLength = *raw::attestation_cert_length(rest.first(std::min<std::size_t>(rest.size(), 128)));
    parts.certificate.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(certLength));
    parts.signature.assign(rest.begin() + static_cast<std::ptrdiff_t>(certLength), rest.end());
    return parts;
}

// Hashes the app id and client data, then passes them with the binary key handle and user key to
// the library's builder, in the argument order application, challenge, handle, key.
std::vector<std::uint8_t> registrationSignedBytes(const std::string& appId, const std::string& clientData,
                                                  const RegistrationParts& parts) {
    return mirelle::u2f::registrationSignedBytes(sha256Of(appId), sha256Of(clientData), parts.keyHandle, parts.userKey);
}

} // namespace

// Both registration vectors run through the same body: the hashes match the vector, the positional
// split matches its parsed fields, the attestation signature verifies, and the library's own
// reader refuses the binary key handle.
TEST(U2fVectors, RegistrationExamplesSignWhatTheyShould) {
    KEEL_TESTDATA_OR_SKIP(data);
    const json vectors = loadVectors(data);
    // Pointers let one loop body serve two vectors that sit at different depths of the file.
    for (const json* reg : {&vectors["spec_example"]["registration"], &vectors["second_registration_discretix"]}) {
        const std::string appId = (*reg)["app_id"], clientData = (*reg)["client_data"];
        // Labels every failure inside the loop with the first 16 hex digits of the response, which
        // tells the two vectors apart.
        SCOPED_TRACE(toHex(hexOf((*reg)["response_message_hex"])).substr(0, 16));
        EXPECT_EQ(toHex(sha256Of(clientData)), (*reg)["challenge_parameter_hex"].get<std::string>());
        EXPECT_EQ(toHex(sha256Of(appId)), (*reg)["application_parameter_hex"].get<std::string>());

        const auto message = hexOf((*reg)["response_message_hex"]);
        const RegistrationParts parts = split(message);
        const json& parsed = (*reg)["parsed"];
        EXPECT_EQ(toHex(parts.userKey), parsed["user_public_key_hex"].get<std::string>());
        EXPECT_EQ(toHex(parts.keyHandle), parsed["key_handle_hex"].get<std::string>());
        EXPECT_EQ(toHex(parts.certificate), parsed["attestation_certificate_der_hex"].get<std::string>());
        EXPECT_EQ(toHex(parts.signature), parsed["signature_der_hex"].get<std::string>());
        // Only some vectors carry the expected signed bytes, so this comparison runs only where
        // they exist.
        if (reg->contains("signed_data_hex")) {
            EXPECT_EQ(toHex(registrationSignedBytes(appId, clientData, parts)),
                      (*reg)["signed_data_hex"].get<std::string>());
        }
        // Valid: the attestation certificate's P-256 key signed the registration (its dates are not checked).
        EXPECT_TRUE(verifiesWithCertificate(parts.certificate, registrationSignedBytes(appId, clientData, parts),
                                            parts.signature));

        // The library's key handles are UTF-8 texts and its client data carries cid_pubkey as text, so its own
        // reader refuses these hardware-token answers, at the first of the two.
        const auto frame = apdu::Response{message, 0x9000};
        // Status 0x9000 marks the frame as a success, so the reader goes on to parse the data and
        // fails at the key handle.
        const auto read = raw::RegisterResponse::from_apdu(frame);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind(), Error::Kind::UnexpectedApdu);
        // `rfind(prefix, 0) == 0` is a starts-with test; the rest of the message is not pinned
        // down.
        EXPECT_EQ(read.error().message().rfind("Got error while parsing key_handle string: ", 0), 0u);
        std::vector<std::uint8_t> wire;
        // The frame is re-encoded to wire bytes so the relying-party check receives the same
        // response as the raw reader did.
        frame.write_to(wire);
        // The web answer carries the version text, the base64url wire bytes and the base64url
        // client data. An identical error shows that `get_registration` stops at the same
        // key-handle failure.
        const web::U2fRegisterResponse answer{"U2F_V2", urlBase64(wire), urlBase64(textBytes(clientData))};
        EXPECT_EQ(server::get_registration(answer).error(), read.error());
    }
}

// Signs a fresh registration with the example attestation key, keeping the example's certificate
// and user key but using a text key handle, and checks that `server::get_registration` accepts it.
TEST(U2fVectors, TheExampleAttestationKeySignsARegistrationTheLibraryAccepts) {
    KEEL_TESTDATA_OR_SKIP(data);
    const json reg = loadVectors(data)["spec_example"]["registration"];
    const RegistrationParts parts = split(hexOf(reg["response_message_hex"]));
    const auto attestation =
        crypto::EcPrivateKey::fromScalar(crypto::Curve::P256, hexOf(reg["attestation_private_key_hex"]));
    ASSERT_TRUE(attestation.has_value());
    // `publicKey()` is dereferenced unchecked; its x and y coordinates are then searched for
    // inside the certificate's key info.
    const auto point = *attestation->publicKey();
    const auto certificate = mirelle::x509::parse_certificate(parts.certificate);
    ASSERT_TRUE(certificate.has_value());
    // The private key belongs to the example certificate.
    EXPECT_NE(toHex(asVector(certificate->subjectPublicKeyInfo())).find(toHex(concat({point.x, point.y}))),
              std::string::npos);

    // The same certificate, user key and application, with a text key handle and client data without a channel-id
    // object: the library's relying-party check accepts it.
    const std::string appId = reg["app_id"];
    // The signature covers the SHA-256 of exactly this text, and the same text is sent
    // base64url-encoded below. Any change to its bytes, including key order or spacing, must be
    // made in one place so that both sides stay equal.
    const std::string clientData = R"({"typ":"navigator.id.finishEnrollment","challenge":")" +
                                   reg["challenge_b64url"].get<std::string>() + R"(","origin":")" + appId + "\"}";
    raw::RegisterResponse message;
    // A text handle of URL-safe characters, which the library's reader accepts as a key handle
    // where the binary one above was refused.
    message.key_handle = "KlUt_bdHftZf2EEz-GGWAQsiFbV9p10xW3uej-LjklpgGVUbq2HRZZFlnLrwC0lQ96v-ZmDi4Ab3aGi3ctcMJQ";
    // The length field is a single byte and must equal the handle's size, so the handle may be at
    // most 255 characters.
    message.key_handle_length = static_cast<std::uint8_t>(message.key_handle.size());
    std::copy(parts.userKey.begin(), parts.userKey.end(), message.user_public_key.begin());
    message.attestation_cert = parts.certificate;
    // The key handle goes into the signed bytes as its text bytes, which is what the reader
    // produces from the wire on the server side.
    message.signature = *attestation->sign(mirelle::u2f::registrationSignedBytes(
        sha256Of(appId), sha256Of(clientData), textBytes(message.key_handle), message.user_public_key));
    std::vector<std::uint8_t> wire;
    message.into_apdu().write_to(wire);
    const auto registration = server::get_registration({"U2F_V2", urlBase64(wire), urlBase64(textBytes(clientData))});
    // On failure the library's error message is printed, so a refusal shows its reason.
    ASSERT_TRUE(registration.has_value()) << registration.error().message();
    EXPECT_EQ(registration->app_id, appId);
    EXPECT_EQ(toHex(registration->user_public_key), reg["parsed"]["user_public_key_hex"].get<std::string>());
    EXPECT_EQ(registration->attestation_certificate, parts.certificate);
}

TEST(U2fVectors, AuthenticationExampleSignsWhatItShould) {
    KEEL_TESTDATA_OR_SKIP(data);
    const json auth = loadVectors(data)["spec_example"]["authentication"];
    const std::string appId = auth["app_id"], clientData = auth["client_data"];
    EXPECT_EQ(toHex(sha256Of(clientData)), auth["challenge_parameter_hex"].get<std::string>());
    EXPECT_EQ(toHex(sha256Of(appId)), auth["application_parameter_hex"].get<std::string>());

    // The braces build an `apdu::Response` with the vector's data and success status 0x9000.
    const auto message = raw::AuthenticateResponse::from_apdu({hexOf(auth["response_message_hex"]), 0x9000});
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->user_presence, 1);
    EXPECT_EQ(message->counter, 1u);
    EXPECT_EQ(toHex(message->signature), auth["parsed"]["signature_der_hex"].get<std::string>());
    // The signed bytes are assembled as application hash, presence byte, counter bytes and
    // challenge hash. The result must equal the vector's `signed_data_hex` before the signature
    // check means anything.
    const auto signedBytes = mirelle::u2f::authenticationSignedBytes(
        sha256Of(appId), message->user_presence, mirelle::u2f::counterBytes(message->counter), sha256Of(clientData));
    EXPECT_EQ(toHex(signedBytes), auth["signed_data_hex"].get<std::string>());
    EXPECT_TRUE(verifiesWithPoint(hexOf(auth["user_public_key_hex"]), signedBytes, message->signature));

    // The library's token, given the example's user key and request, signs the same bytes (with its own nonce).
    const auto user = crypto::EcPrivateKey::fromScalar(crypto::Curve::P256, hexOf(auth["user_private_key_hex"]));
    ASSERT_TRUE(user.has_value());
    // Control 0x03 is the same control byte the APDU example's authenticate command carries.
    raw::AuthenticateRequest request;
    request.control = 0x03;
    const auto challenge = sha256Of(clientData), application = sha256Of(appId);
    std::copy(challenge.begin(), challenge.end(), request.challenge.begin());
    std::copy(application.begin(), application.end(), request.application.begin());
    // The signing key pairs a handle derived from the application and challenge with the example's
    // user key in PKCS#8. `toPkcs8` is dereferenced unchecked.
    const mirelle::u2f::client::SigningKey key{mirelle::u2f::client::token::make_key_handle(application, challenge),
                                               *user->toPkcs8()};
    // The leading bytes below can match the example only because the example also has presence set
    // and counter 1.
    const auto ours = mirelle::u2f::client::token::sign(request, key, 1, true);
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    // Only the first five bytes are compared, because the signature after them changes with each
    // nonce. The signature is checked by verification instead.
    EXPECT_EQ(toHex(*ours->into_apdu().data).substr(0, 10), toHex(hexOf(auth["response_message_hex"])).substr(0, 10));
    // Verifying against the example's signed bytes shows the token signed the same bytes as the
    // example.
    EXPECT_TRUE(verifiesWithPoint(hexOf(auth["user_public_key_hex"]), signedBytes, ours->signature));

    // The Discretix example's signature is a raw check only (it signs the enrolment client data).
    const json discretix = loadVectors(data)["second_registration_discretix"];
    const auto other =
        raw::AuthenticateResponse::from_apdu({hexOf(discretix["authentication"]["response_message_hex"]), 0x9000});
    ASSERT_TRUE(other.has_value());
    // This vector's counter is 34, so `counterBytes` is exercised with a value other than 1.
    EXPECT_EQ(other->counter, 34u);
    const auto otherBytes = mirelle::u2f::authenticationSignedBytes(sha256Of(discretix["app_id"]), other->user_presence,
                                                                    mirelle::u2f::counterBytes(other->counter),
                                                                    sha256Of(discretix["client_data"]));
    EXPECT_EQ(toHex(otherBytes), discretix["authentication"]["signed_data_hex"].get<std::string>());
    EXPECT_TRUE(verifiesWithPoint(hexOf(discretix["parsed"]["user_public_key_hex"]), otherBytes, other->signature));
}

// Each negative vector isolates one failure: a signature that does not verify, client data with an
// unknown type, and a valid signature with presence cleared.
TEST(U2fVectors, NegativeCasesAreRefused) {
    KEEL_TESTDATA_OR_SKIP(data);
    const json negative = loadVectors(data)["negative"];

    // Signed for another application: the signature does not verify for this app id and client data.
    const json& otherApp = negative["registration_signed_for_a_different_app_id"];
    // The signature fails against bytes rebuilt from this vector's own app id and client data.
    const RegistrationParts otherParts = split(hexOf(otherApp["response_message_hex"]));
    EXPECT_FALSE(verifiesWithCertificate(
        otherParts.certificate, registrationSignedBytes(otherApp["app_id"], otherApp["client_data"], otherParts),
        otherParts.signature));

    // A valid signature over client data of a type no client writes: the client data reader refuses it.
    const json& wrongType = negative["registration_with_wrong_client_data_typ"];
    const RegistrationParts typeParts = split(hexOf(wrongType["response_message_hex"]));
    // Here the signature does verify, so the refusal has to come from reading the client data.
    EXPECT_TRUE(verifiesWithCertificate(
        typeParts.certificate, registrationSignedBytes(wrongType["app_id"], wrongType["client_data"], typeParts),
        typeParts.signature));
    const auto clientData = web::ClientData::from_json(textBytes(wrongType["client_data"].get<std::string>()));
    ASSERT_FALSE(clientData.has_value());
    // The error text lists the only two `typ` values the reader accepts.
    EXPECT_EQ(clientData.error().message(),
              "unknown variant, expected `navigator.id.getAssertion` or `navigator.id.finishEnrollment`");

    // A valid signature without user presence: the presence bit reads as absent.
    const json& noPresence = negative["authentication_without_user_presence"];
    // The raw reader accepts a response with presence 0 and the signature still verifies. Refusing
    // such a response can rest only on the caller reading `user_presence`.
    const auto message = raw::AuthenticateResponse::from_apdu({hexOf(noPresence["response_message_hex"]), 0x9000});
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->user_presence, 0);
    EXPECT_EQ(message->counter, 1u);
    const auto signedBytes = mirelle::u2f::authenticationSignedBytes(
        sha256Of(noPresence["app_id"]), message->user_presence, mirelle::u2f::counterBytes(message->counter),
        sha256Of(noPresence["client_data"]));
    EXPECT_TRUE(verifiesWithPoint(hexOf(noPresence["user_public_key_hex"]), signedBytes, message->signature));
}

// Parses each example command and response frame, checks its fields against the spec example, and
// re-encodes where a byte-exact round trip is expected.
TEST(U2fVectors, ApduExamplesFrameAsTheyShould) {
    KEEL_TESTDATA_OR_SKIP(data);
    const json vectors = loadVectors(data);
    const json& examples = vectors["apdu_examples"];
    const json& registration = vectors["spec_example"]["registration"];
    const json& authentication = vectors["spec_example"]["authentication"];

    const auto version = apdu::Request::read_from(hexOf(examples["version_command_hex"]));
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->ins, 3);
    EXPECT_EQ(version->data_len, 0u);
    // 65536 is the largest response length an extended-length request can ask for.
    EXPECT_EQ(version->expected_len, 65536u);
    EXPECT_TRUE(raw::VersionRequest::from_apdu(*version).has_value());
    const auto versionAnswer = apdu::Response::read_from(hexOf(examples["version_response_hex"]));
    ASSERT_TRUE(versionAnswer.has_value());
    // The version result is dereferenced unchecked; a refusal would crash the test rather than
    // fail it.
    EXPECT_EQ(raw::VersionResponse::from_apdu(*versionAnswer)->version, "U2F_V2");

    const auto registerFrame = apdu::Request::read_from(hexOf(examples["register_command_hex"]));
    ASSERT_TRUE(registerFrame.has_value());
    EXPECT_EQ(registerFrame->expected_len, 65536u);
    const auto registerRequest = raw::RegisterRequest::from_apdu(*registerFrame);
    ASSERT_TRUE(registerRequest.has_value());
    EXPECT_EQ(toHex(registerRequest->challenge), registration["challenge_parameter_hex"].get<std::string>());
    EXPECT_EQ(toHex(registerRequest->application), registration["application_parameter_hex"].get<std::string>());
    // Re-encoding the parsed request reproduces the spec example's request message, so the frame's
    // body is exactly that message.
    EXPECT_EQ(toHex(*registerRequest->into_apdu().data), registration["request_message_hex"].get<std::string>());

    const auto registerAnswer = apdu::Response::read_from(hexOf(examples["register_response_hex"]));
    ASSERT_TRUE(registerAnswer.has_value());
    EXPECT_EQ(registerAnswer->status, 0x9000);
    // The response frame's data is exactly the spec registration message, and 0x9000 is its
    // status.
    EXPECT_EQ(toHex(*registerAnswer->data), registration["response_message_hex"].get<std::string>());

    const auto authenticateFrame = apdu::Request::read_from(hexOf(examples["authenticate_command_hex"]));
    ASSERT_TRUE(authenticateFrame.has_value());
    const auto authenticate = raw::AuthenticateRequest::from_apdu(*authenticateFrame);
    ASSERT_TRUE(authenticate.has_value());
    EXPECT_EQ(authenticate->control, 0x03);
    EXPECT_EQ(toHex(authenticate->challenge), authentication["challenge_parameter_hex"].get<std::string>());
    EXPECT_EQ(toHex(authenticate->application), authentication["application_parameter_hex"].get<std::string>());
    // The example command carries a 64-byte key handle of 0x03 bytes.
    EXPECT_EQ(authenticate->key_handle, std::vector<std::uint8_t>(64, 0x03));

    const auto checkOnly = raw::AuthenticateRequest::from_apdu(
        *apdu::Request::read_from(hexOf(examples["authenticate_check_only_command_hex"])));
    ASSERT_TRUE(checkOnly.has_value());
    // Control 0x07 is the check-only variant; its example uses an 8-byte handle of 0x04 bytes.
    EXPECT_EQ(checkOnly->control, 0x07);
    EXPECT_EQ(checkOnly->key_handle, std::vector<std::uint8_t>(8, 0x04));

    const auto authenticateAnswer = apdu::Response::read_from(hexOf(examples["authenticate_response_hex"]));
    ASSERT_TRUE(authenticateAnswer.has_value());
    const auto signature = raw::AuthenticateResponse::from_apdu(*authenticateAnswer);
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(signature->counter, 1u);
    std::vector<std::uint8_t> wire;
    signature->into_apdu().write_to(wire);
    // Parsing and writing back must reproduce the example byte for byte, status word included.
    EXPECT_EQ(toHex(wire), examples["authenticate_response_hex"].get<std::string>());

    const auto error = apdu::Response::read_from(hexOf(examples["error_response_example_hex"]));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->status, 0x6A80);
    // With a non-success status the reader does not parse the data; it returns a `StatusWord`
    // error carrying that code.
    EXPECT_EQ(raw::AuthenticateResponse::from_apdu(*error).error(), Error::StatusWord(0x6A80));
}
