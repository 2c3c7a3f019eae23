// The library as a U2F client: register and sign answers, and which application a caller's origin may use.

#include <gtest/gtest.h>

#include <string>

#include "crypto/Digest.h"
#include "crypto/EcKey.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/mirelle/U2fTestKeys.h"
#include "u2f/AppId.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/Client.h"
#include "u2f/RegisterMessages.h"

using namespace mirelle::test;
using mirelle::u2f::client::SigningKey;
using mirelle::u2f::error::Error;
using namespace mirelle::u2f::proto::web_message;
namespace client = mirelle::u2f::client::client;
namespace crypto = mirelle::crypto;
namespace raw = mirelle::u2f::proto::raw_message;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;

namespace {

U2fRequest request(const std::string& json) {
    auto read = U2fRequest::from_json(json);
    EXPECT_TRUE(read.has_value()) << read.error().message();
    return read.value_or(U2fRequest{});
}

std::string unbase64Text(const std::string& text) {
    const auto bytes = fromUrlBase64(text);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> sha256(std::string_view text) {
    const auto digest = crypto::sha256(textBytes(text));
    return {digest.begin(), digest.end()};
}

const std::string kRegister = R"({"type":"u2f_register_request","appId":"https://example.com/app-id.json",)"
                              R"("registerRequests":[{"version":"U2F_V1","challenge":"old"},)"
                              R"({"version":"U2F_V2","challenge":"Y2hhbGxlbmdl"},)"
                              R"({"version":"U2F_V2","challenge":"later"}],"registeredKeys":[]})";

} // namespace

TEST(U2fClientRegister, AnswersTheFirstV2EntryForTheAppId) {
    const U2fAttestation attestation;
    const U2fRequest req = request(kRegister);
    const auto answer = client::register_(req, "https://example.com", attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(answer->response.version, "U2F_V2");

    const std::string clientData = unbase64Text(answer->response.client_data);
    EXPECT_EQ(clientData, R"({"typ":"navigator.id.finishEnrollment","challenge":"Y2hhbGxlbmdl",)"
                          R"("origin":"https://example.com/app-id.json"})");
    EXPECT_EQ(answer->response.client_data.find('='), std::string::npos);

    const auto frame = apdu::Response::read_from(fromUrlBase64(answer->response.registration_data));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->status, 0x9000);
    const auto message = raw::RegisterResponse::from_apdu(*frame);
    ASSERT_TRUE(message.has_value()) << message.error().message();
    EXPECT_EQ(message->key_handle, answer->key.key_handle);
    EXPECT_EQ(message->attestation_cert, attestation.certificate);
    const auto application = sha256("https://example.com/app-id.json");
    const auto signedBytes =
        concat({{0x00},
                application,
                sha256(clientData),
                textBytes(message->key_handle),
                std::vector<std::uint8_t>(message->user_public_key.begin(), message->user_public_key.end())});
    EXPECT_TRUE(u2fVerifies(u2fPointOf(attestation.key), signedBytes, message->signature));

    // Again: the same client data, a new key pair.
    const auto again = client::register_(req, "https://example.com", attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->response.client_data, answer->response.client_data);
    EXPECT_NE(again->response.registration_data, answer->response.registration_data);
}

TEST(U2fClientRegister, RefusesRequestsItCannotAnswer) {
    const U2fAttestation attestation;
    const struct {
        const char* name;
        std::string json;
        std::string origin;
        Error error;
    } cases[] = {
        {"no U2F_V2 entry",
         R"({"type":"u2f_register_request","registerRequests":[{"version":"u2f_v2","challenge":"c"}],)"
         R"("registeredKeys":[]})",
         "https://example.com", Error::Register("At least one Registration request V2 must be used")},
        {"no entries", R"({"type":"u2f_register_request","registerRequests":[],"registeredKeys":[]})",
         "https://example.com", Error::Register("At least one Registration request V2 must be used")},
        {"sign data", R"({"type":"u2f_register_request","challenge":"c","registeredKeys":[]})", "https://example.com",
         Error::Generic("Unexpected Sign request during registration")},
        {"an appId of another site", kRegister, "https://evil.example",
         Error::Register("The application identifier is not allowed for this origin")},
        {"no appId and no origin", R"({"type":"u2f_register_request","registerRequests":[],"registeredKeys":[]})", "",
         Error::Register("An application identifier or an origin is required")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client::register_(request(c.json), c.origin, attestation.certificate, attestation.pkcs8);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.error);
    }
    const auto badKey = client::register_(request(kRegister), "https://example.com", attestation.certificate,
                                          mirelle::SecureBytes{0x30, 0x00});
    ASSERT_FALSE(badKey.has_value());
    EXPECT_EQ(badKey.error().kind(), Error::Kind::KeyFormat);
}

TEST(U2fClientSign, SignsWithTheCallersKeyCounterAndPresence) {
    const U2fAttestation attestation;
    const auto registered =
        client::register_(request(kRegister), "https://example.com", attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(registered.has_value());
    const auto userPoint = [&] {
        const auto frame = *apdu::Response::read_from(fromUrlBase64(registered->response.registration_data));
        const auto message = *raw::RegisterResponse::from_apdu(frame);
        return std::vector<std::uint8_t>(message.user_public_key.begin(), message.user_public_key.end());
    }();

    const U2fRequest signRequest =
        request(R"({"type":"u2f_sign_request","appId":"https://example.com/app-id.json","challenge":"c2lnbg",)"
                R"("registeredKeys":[{"version":"U2F_V2","keyHandle":"someone else's"}]})");
    for (const auto& [counter, presence] : {std::pair{0u, false}, std::pair{0xFFFFFFFEu, true}}) {
        const auto answer = client::sign(signRequest, registered->key, "https://example.com", counter, presence);
        ASSERT_TRUE(answer.has_value()) << answer.error().message();
        EXPECT_EQ(answer->key_handle, registered->key.key_handle);
        const std::string clientData = unbase64Text(answer->client_data);
        EXPECT_EQ(clientData, R"({"typ":"navigator.id.getAssertion","challenge":"c2lnbg",)"
                              R"("origin":"https://example.com/app-id.json"})");
        const auto frame = apdu::Response::read_from(fromUrlBase64(answer->signature_data));
        ASSERT_TRUE(frame.has_value());
        const auto message = raw::AuthenticateResponse::from_apdu(*frame);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->user_presence, presence ? 1 : 0);
        EXPECT_EQ(message->counter, counter);
        const auto signedBytes =
            concat({sha256("https://example.com/app-id.json"),
                    std::vector<std::uint8_t>(frame->data->begin(), frame->data->begin() + 5), sha256(clientData)});
        EXPECT_TRUE(u2fVerifies(userPoint, signedBytes, message->signature));
    }
}

TEST(U2fClientSign, RefusesWhatItMustNotSign) {
    const U2fAttestation attestation;
    const auto registered =
        client::register_(request(kRegister), "https://example.com", attestation.certificate, attestation.pkcs8);
    ASSERT_TRUE(registered.has_value());
    const std::string signOther = R"({"type":"u2f_sign_request","appId":"https://other.example",)"
                                  R"("challenge":"c","registeredKeys":[]})";
    const struct {
        const char* name;
        std::string json;
        std::string origin;
        Error error;
    } cases[] = {
        {"register data", kRegister, "https://example.com",
         Error::Generic("Unexpected Register request while signing")},
        {"an appId of another site", signOther, "https://example.com",
         Error::Sign("The application identifier is not allowed for this origin")},
        // Another site asking for this site's key (it may name the key handle in its own request).
        {"a key registered for another application", signOther, "https://other.example", Error::StatusWord(0x6A80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client::sign(request(c.json), registered->key, c.origin, 1, true);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.error);
    }
    const SigningKey notPkcs8{registered->key.key_handle, {}};
    const auto unreadable =
        client::sign(request(R"({"type":"u2f_sign_request","appId":"https://example.com/app-id.json",)"
                             R"("challenge":"c","registeredKeys":[]})"),
                     notPkcs8, "https://example.com", 1, true);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind(), Error::Kind::KeyFormat);
}

TEST(U2fAppId, AnOriginMayUseItselfOrAnHttpsAppIdOfItsHost) {
    using mirelle::u2f::client::resolve_app_id;
    const std::string refused = "The application identifier is not allowed for this origin";
    const struct {
        std::optional<std::string> appId;
        const char* origin;
        std::expected<std::string, std::string> result;
    } cases[] = {
        {std::nullopt, "https://example.com", "https://example.com"},
        {"", "https://example.com", "https://example.com"},
        {"https://example.com", "https://example.com", "https://example.com"},
        {"https://example.com/app-id.json", "https://example.com", "https://example.com/app-id.json"},
        {"https://EXAMPLE.com:443/id?x#y", "https://example.com:8443", "https://EXAMPLE.com:443/id?x#y"},
        {"https://user@example.com/id", "https://example.com", "https://user@example.com/id"},
        {"https://[::1]:8443/id", "https://[::1]", "https://[::1]:8443/id"},
        {"http://localhost:8080", "http://localhost:8080", "http://localhost:8080"},
        {"https://bank.example", "https://evil.example", std::unexpected(refused)},
        {"https://bank.example.evil.example", "https://bank.example", std::unexpected(refused)},
        {"https://evil.example@bank.example/", "https://evil.example", std::unexpected(refused)},
        {"https://bank.example\\@evil.example", "https://evil.example", std::unexpected(refused)},
        {"https://bank.example /", "https://bank.example", std::unexpected(refused)},
        {"http://example.com/id", "http://example.com", std::unexpected(refused)},
        {"https://example.com", "http://example.com", std::unexpected(refused)},
        {"https:///path", "https://example.com", std::unexpected(refused)},
        {"https://example.com", "", std::unexpected(refused)},
        {std::nullopt, "", std::unexpected("An application identifier or an origin is required")},
        {"", "", std::unexpected("An application identifier or an origin is required")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_app_id(c.appId, c.origin), c.result) << c.appId.value_or("(none)") << " from " << c.origin;
}
