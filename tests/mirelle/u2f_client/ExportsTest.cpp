// The exported web_request_, client_web_response_ and signing_key_ functions and the wrappers over them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "codec/Base64.h"
#include "mirelle.h"
#include "mirelle/binding/SigningKey.h"
#include "mirelle/binding/WebRequest.h"
#include "mirelle/binding/WebResponse.h"
#include "tests/mirelle/TakeString.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/mirelle/U2fTestKeys.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/ClientWebResponse.h"

using namespace mirelle::test;
using nlohmann::json;

namespace {

struct RequestFree {
    void operator()(mirelle_web_request* r) const { web_request_free(r); }
};
struct ResponseFree {
    void operator()(mirelle_web_response* r) const { client_web_response_free(r); }
};
struct KeyFree {
    void operator()(mirelle_signing_key* k) const { signing_key_free(k); }
};
using RequestHandle = std::unique_ptr<mirelle_web_request, RequestFree>;
using ResponseHandle = std::unique_ptr<mirelle_web_response, ResponseFree>;
using KeyHandle = std::unique_ptr<mirelle_signing_key, KeyFree>;

RequestHandle readRequest(const std::string& text) {
    testing::internal::CaptureStdout();
    RequestHandle request(web_request_from_json(text.c_str()));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(request, nullptr) << printed;
    return request;
}

json responseJson(const mirelle_web_response* response) {
    return json::parse(take(client_web_response_to_json(response)));
}

const char* kOrigin = "https://example.com";
const std::string kRegister =
    R"({"type":"u2f_register_request","requestId":42,"registerRequests":[{"version":"U2F_V2","challenge":"Y2g"}],)"
    R"("registeredKeys":[]})";
const std::string kSign =
    R"({"type":"u2f_sign_request","requestId":43,"appId":"https://example.com","timeoutSeconds":30,)"
    R"("challenge":"c2ln","registeredKeys":[{"version":"U2F_V2","keyHandle":"NOAPP"},)"
    R"({"version":"U2F_V2","keyHandle":"OTHER","appId":"https://other.example"},)"
    R"({"version":"U2F_V2","keyHandle":"FIRST","appId":"https://example.com"},)"
    R"({"version":"U2F_V2","keyHandle":"SECOND","appId":"https://example.com"}]})";

} // namespace

TEST(U2fExports, UnreadableRequestsGiveNullAndOneLine) {
    for (const char* text :
         {"", "{", "\xff\xfe", "{\"type\":\"u2f_sign_request\"}", static_cast<const char*>(nullptr)}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(web_request_from_json(text), nullptr);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("Unable to create web request from json: ", 0), 0u) << printed;
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mirelle::WebRequest::fromJson("[]").has_value());
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

TEST(U2fExports, DescribeTheRequest) {
    const RequestHandle reg = readRequest(kRegister);
    const RequestHandle sign = readRequest(kSign);
    EXPECT_EQ(web_request_is_register(reg.get()), 1);
    EXPECT_EQ(web_request_is_sign(reg.get()), 0);
    EXPECT_EQ(web_request_is_sign(sign.get()), 1);
    EXPECT_EQ(web_request_origin(reg.get()), nullptr);
    EXPECT_EQ(take(web_request_origin(sign.get())), "https://example.com");
    EXPECT_EQ(take(web_request_origin(readRequest(R"({"type":"u2f_sign_request","appId":"","challenge":"c",)"
                                                  R"("registeredKeys":[]})")
                                          .get())),
              "");
    EXPECT_EQ(web_request_timeout(reg.get()), 60u);
    EXPECT_EQ(web_request_timeout(sign.get()), 30u);

    EXPECT_EQ(take(web_request_key_handle(sign.get(), kOrigin)), "FIRST");
    EXPECT_EQ(take(web_request_key_handle(sign.get(), "https://other.example")), "OTHER");
    EXPECT_EQ(web_request_key_handle(sign.get(), "https://third.example"), nullptr);
    EXPECT_EQ(web_request_key_handle(reg.get(), kOrigin), nullptr);
    // Keys without an appId match no origin, not even the request's own appId.
    const RequestHandle bare =
        readRequest(R"({"type":"u2f_sign_request","appId":"https://example.com","challenge":"c",)"
                    R"("registeredKeys":[{"version":"U2F_V2","keyHandle":"K"}]})");
    EXPECT_EQ(web_request_key_handle(bare.get(), kOrigin), nullptr);

    const auto wrapped = mirelle::WebRequest::fromJson(kSign);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_TRUE(wrapped->isSign());
    EXPECT_EQ(wrapped->getOrigin(), "https://example.com");
    EXPECT_EQ(wrapped->getTimeout(), 30u);
    EXPECT_EQ(wrapped->getKeyHandle(kOrigin), "FIRST");
    EXPECT_EQ(mirelle::WebRequest::fromJson(kRegister)->getKeyHandle(kOrigin), std::nullopt);
}

// A JSON escape can put a NUL into the appId or a key handle; a C string would end there and hand the caller
// another text than the one the request holds ("https://evil.example" for the appId below).
TEST(U2fExports, TextsHoldingANulAreNotCutShort) {
    const std::string text =
        R"({"type":"u2f_sign_request","appId":"https://evil.example\u0000.example.com","challenge":"c",)"
        R"("registeredKeys":[{"version":"U2F_V2","keyHandle":"KH\u0000TAIL","appId":"https://example.com"},)"
        R"({"version":"U2F_V2","keyHandle":"SECOND","appId":"https://example.com"}]})";
    const RequestHandle sign = readRequest(text);
    EXPECT_EQ(web_request_origin(sign.get()), nullptr);
    EXPECT_EQ(web_request_key_handle(sign.get(), kOrigin), nullptr);
    const auto wrapped = mirelle::WebRequest::fromJson(text);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->getOrigin(), std::nullopt);
    EXPECT_EQ(wrapped->getKeyHandle(kOrigin), std::nullopt);
}

TEST(U2fExports, RegisterThenSignThroughTheFunctions) {
    const U2fAttestation attestation;
    const RequestHandle reg = readRequest(kRegister);
    ResponseHandle registered(web_request_register(reg.get(), kOrigin, attestation.certificate.data(),
                                                   attestation.certificate.size(), attestation.pkcs8.data(),
                                                   attestation.pkcs8.size()));
    ASSERT_NE(registered, nullptr);
    const json answer = responseJson(registered.get());
    EXPECT_EQ(answer["type"], "u2f_register_response");
    EXPECT_EQ(answer["requestId"], 42);
    EXPECT_EQ(answer["responseData"]["version"], "U2F_V2");

    KeyHandle key(client_web_response_signing_key(registered.get()));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(client_web_response_signing_key(registered.get()), nullptr);
    const std::string keyHandle = take(signing_key_get_key_handle(key.get()));
    EXPECT_EQ(keyHandle.size(), 103u);

    // The stored text reads back to the same key.
    const std::string text = take(signing_key_to_string(key.get()));
    EXPECT_EQ(text.rfind(keyHandle + ".", 0), 0u);
    const KeyHandle reread(signing_key_from_string(text.c_str()));
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(take(signing_key_to_string(reread.get())), text);
    EXPECT_EQ(signing_key_from_string("no dot"), nullptr);
    EXPECT_EQ(signing_key_from_string("K\xff.AQ"), nullptr);
    EXPECT_EQ(signing_key_from_string(nullptr), nullptr);

    const RequestHandle sign = readRequest(kSign);
    ResponseHandle signedResponse(web_request_sign(sign.get(), reread.get(), kOrigin, 7, 1));
    ASSERT_NE(signedResponse, nullptr);
    const json signedJson = responseJson(signedResponse.get());
    EXPECT_EQ(signedJson["type"], "u2f_sign_response");
    EXPECT_EQ(signedJson["requestId"], 43);
    EXPECT_EQ(signedJson["responseData"]["keyHandle"], keyHandle);
    EXPECT_EQ(client_web_response_signing_key(signedResponse.get()), nullptr);
    // The key stays usable: it was only lent.
    EXPECT_EQ(take(signing_key_get_key_handle(reread.get())), keyHandle);
}

TEST(U2fExports, FailuresBecomeErrorDataInTheResponse) {
    const U2fAttestation attestation;
    const auto errorOf = [](mirelle_web_response* raw) {
        const ResponseHandle response(raw);
        EXPECT_EQ(client_web_response_signing_key(response.get()), nullptr);
        return responseJson(response.get());
    };
    const RequestHandle noV2 = readRequest(
        R"({"type":"u2f_register_request","requestId":5,"registerRequests":[{"version":"U2F_V1","challenge":"c"}],)"
        R"("registeredKeys":[]})");
    EXPECT_EQ(errorOf(web_request_register(noV2.get(), kOrigin, nullptr, 0, attestation.pkcs8.data(),
                                           attestation.pkcs8.size())),
              json::parse(R"({"type":"u2f_register_response","requestId":5,"responseData":{"errorCode":2,)"
                          R"("errorMessage":"At least one Registration request V2 must be used"}})"));

    const RequestHandle reg = readRequest(kRegister);
    const std::uint8_t notPkcs8[] = {1, 2, 3};
    const json badKey = errorOf(web_request_register(reg.get(), kOrigin, nullptr, 0, notPkcs8, sizeof notPkcs8));
    EXPECT_EQ(badKey["type"], "u2f_register_response");
    EXPECT_EQ(badKey["responseData"]["errorCode"], 1);
    EXPECT_FALSE(badKey["responseData"]["errorMessage"].get<std::string>().empty());

    // A signing key without key bytes (its text ended in ".") fails only when it signs.
    const RequestHandle sign = readRequest(kSign);
    const ResponseHandle good(
        web_request_register(reg.get(), kOrigin, nullptr, 0, attestation.pkcs8.data(), attestation.pkcs8.size()));
    const KeyHandle real(client_web_response_signing_key(good.get()));
    const KeyHandle empty(signing_key_from_string((take(signing_key_get_key_handle(real.get())) + ".").c_str()));
    ASSERT_NE(empty, nullptr);
    const json unreadable = errorOf(web_request_sign(sign.get(), empty.get(), kOrigin, 1, 1));
    EXPECT_EQ(unreadable["type"], "u2f_sign_response");
    EXPECT_EQ(unreadable["requestId"], 43);
    EXPECT_EQ(unreadable["responseData"]["errorCode"], 1);

    // Data of the other kind: errorCode 1 in a response of the request's own type.
    EXPECT_EQ(errorOf(web_request_sign(reg.get(), real.get(), kOrigin, 1, 1)),
              json::parse(R"({"type":"u2f_register_response","requestId":42,"responseData":{"errorCode":1,)"
                          R"("errorMessage":"Unexpected Register request while signing"}})"));
    // A sign request whose appId the origin may not use: a bad request, in a sign response.
    EXPECT_EQ(errorOf(web_request_sign(sign.get(), real.get(), "https://evil.example", 1, 1))["responseData"],
              json::parse(R"({"errorCode":2,"errorMessage":"The application identifier is not allowed for this )"
                          R"(origin"})"));
}

TEST(U2fExports, UnwritableResponseGivesTheFixedText) {
    mirelle::u2f::client::client::ClientWebResponse response;
    response.response.response_data = mirelle::u2f::proto::web_message::ClientError{10, std::nullopt};
    EXPECT_EQ(response.to_json(), R"({"type": "u2f_register_response", "responseData" : {"errorCode" : 1}})");
    EXPECT_EQ(response.to_json().size(), 69u);
}

TEST(U2fWrappers, RegisterStoreAndSign) {
    const U2fAttestation attestation;
    auto request = mirelle::WebRequest::fromJson(kRegister);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->isRegister());
    mirelle::WebResponse response = request->register_(kOrigin, attestation.certificate, attestation.pkcs8);
    EXPECT_EQ(json::parse(response.toJson())["requestId"], 42);
    auto key = response.getSigningKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_FALSE(response.getSigningKey().has_value());
    const mirelle::SecureString stored = key->toString();

    // Later: the stored text comes back and signs; moving the wrappers around frees each handle once.
    auto restored = mirelle::SigningKey::fromString(stored);
    ASSERT_TRUE(restored.has_value());
    mirelle::SigningKey moved = std::move(*restored);
    EXPECT_EQ(moved.getKeyHandle(), key->getKeyHandle());
    auto sign = mirelle::WebRequest::fromJson(kSign);
    ASSERT_TRUE(sign.has_value());
    mirelle::WebResponse signedResponse = sign->sign(kOrigin, moved, 9, true);
    const json answer = json::parse(signedResponse.toJson());
    EXPECT_EQ(answer["responseData"]["keyHandle"], moved.getKeyHandle());
    const auto data = mirelle::codec::base64Decode(answer["responseData"]["signatureData"].get<std::string>(),
                                                   mirelle::codec::Base64Alphabet::UrlSafe);
    ASSERT_TRUE(data.has_value());
    ASSERT_GE(data->size(), 7u);
    EXPECT_EQ(mirelle::test::toHex(std::vector<std::uint8_t>(data->begin(), data->begin() + 5)), "0100000009");
    EXPECT_FALSE(signedResponse.getSigningKey().has_value());
    EXPECT_FALSE(mirelle::SigningKey::fromString("nodot").has_value());
}
