// The U2F JavaScript-API messages: how requests and client data are read, and the exact JSON written.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/support/TestSupport.h"
#include "u2f/WebMessage.h"

using mirelle::test::textBytes;
using namespace mirelle::u2f::proto::web_message;

namespace {

// One registered key as JSON, the default content of the registeredKeys list.
constexpr const char* kKey = R"({"version":"U2F_V2","keyHandle":"KH"})";

// Returns register-data members without braces, with keys as the registeredKeys value, so callers
// add the type member and the braces.
std::string registerData(const std::string& keys = keel::test::joined("[", kKey, "]")) {
    return keel::test::joined(R"("registerRequests":[{"version":"U2F_V2","challenge":"ch"}],"registeredKeys":)", keys);
}

// What a read must give: register data, sign data or a failure.
enum class Shape { Register, Sign, Fails };

// One read case; failure stays nullptr where only the failure itself is checked, not its text.
struct ReadCase {
    const char* name;
    std::string json;
    Shape shape;
    const char* failure = nullptr; // the failure text, where it matters
};

} // namespace

// The data form comes from the members present, not from type: registerRequests with
// registeredKeys reads as register data even under u2f_sign_request, and so does an object holding
// the members of both forms. Faults inside the data, such as a missing or repeated registeredKeys
// or an unknown transport, all give the same no-variant text. Faults in the outer members type,
// appId or timeoutSeconds get their own text.
TEST(U2fRequestReading, TellsTheDataFormsApartByShape) {
    // Null for an optional member counts as absent, even within a key. A repeated type or appId is
    // caught as a duplicate even when one value is null, and nesting 5000 arrays deep gives the
    // recursion-limit failure.
    const ReadCase cases[] = {
        {"register data", keel::test::joined(R"({"type":"u2f_register_request",)", registerData(), "}"),
         Shape::Register},
        {"sign data", R"({"type":"u2f_sign_request","challenge":"c","registeredKeys":[]})", Shape::Sign},
        {"keys of both forms read as register data",
         keel::test::joined(R"({"type":"u2f_sign_request","challenge":"c",)", registerData(), "}"), Shape::Register},
        {"type and data independent", keel::test::joined(R"({"type":"u2f_sign_request",)", registerData(), "}"),
         Shape::Register},
        {"empty lists", R"({"type":"u2f_register_request","registerRequests":[],"registeredKeys":[]})",
         Shape::Register},
        {"unknown keys ignored, white space around",
         " \n{\"extra\":{\"deep\":[1,2]},\"type\":\"u2f_sign_request\",\"challenge\":\"c\",\"registeredKeys\":[]} \t",
         Shape::Sign},
        {"null counts as absent",
         R"({"type":"u2f_sign_request","appId":null,"requestId":null,"timeoutSeconds":null,"challenge":"c",)"
         R"("registeredKeys":[{"version":"v","keyHandle":"k","transports":null,"appId":null}]})",
         Shape::Sign},
        {"register data without registeredKeys", R"({"type":"u2f_register_request","registerRequests":[]})",
         Shape::Fails, "data did not match any variant of untagged enum Request"},
        {"registeredKeys twice",
         R"({"type":"u2f_sign_request","challenge":"c","registeredKeys":[],"registeredKeys":[]})", Shape::Fails,
         "data did not match any variant of untagged enum Request"},
        {"a transport outside the five",
         R"({"type":"u2f_sign_request","challenge":"c","registeredKeys":[{"version":"v","keyHandle":"k",)"
         R"("transports":["usb","lightning"]}]})",
         Shape::Fails, "data did not match any variant of untagged enum Request"},
        {"a registered key without keyHandle",
         R"({"type":"u2f_sign_request","challenge":"c","registeredKeys":[{"version":"v"}]})", Shape::Fails},
        {"no type", R"({"challenge":"c","registeredKeys":[]})", Shape::Fails, "missing field `type`"},
        {"type twice", R"({"type":"u2f_sign_request","type":"u2f_sign_request","challenge":"c","registeredKeys":[]})",
         Shape::Fails, "duplicate field `type`"},
        {"appId twice", R"({"appId":"a","type":"u2f_sign_request","appId":null,"challenge":"c","registeredKeys":[]})",
         Shape::Fails, "duplicate field `appId`"},
        {"unknown type", R"({"type":"u2f_other","challenge":"c","registeredKeys":[]})", Shape::Fails,
         "unknown variant, expected `u2f_register_request` or `u2f_sign_request`"},
        {"negative timeout", R"({"type":"u2f_sign_request","timeoutSeconds":-1,"challenge":"c","registeredKeys":[]})",
         Shape::Fails, "invalid type: an integer, expected u64"},
        {"fractional timeout",
         R"({"type":"u2f_sign_request","timeoutSeconds":1.5,"challenge":"c","registeredKeys":[]})", Shape::Fails,
         "invalid type: a floating-point number, expected u64"},
        {"requestId past 2^64-1",
         R"({"type":"u2f_sign_request","requestId":18446744073709551616,"challenge":"c","registeredKeys":[]})",
         Shape::Fails},
        {"appId a number", R"({"type":"u2f_sign_request","appId":5,"challenge":"c","registeredKeys":[]})", Shape::Fails,
         "invalid type: an integer, expected a string"},
        {"trailing characters", R"({"type":"u2f_sign_request","challenge":"c","registeredKeys":[]} x)", Shape::Fails},
        {"two objects", R"({"type":"u2f_sign_request","challenge":"c","registeredKeys":[]}{})", Shape::Fails},
        {"an array", R"([])", Shape::Fails, "invalid type: an array, expected struct U2fRequest"},
        {"empty text", "", Shape::Fails},
        {"deep nesting", R"({"type":"u2f_sign_request","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
         Shape::Fails, "recursion limit exceeded"},
    };
    // Rows without a failure text pass on any failure; rows that must read also check which data
    // form came out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = U2fRequest::from_json(c.json);
        if (c.shape == Shape::Fails) {
            ASSERT_FALSE(request.has_value());
            if (c.failure) {
                EXPECT_EQ(request.error().message(), c.failure);
            }
            continue;
        }
        ASSERT_TRUE(request.has_value()) << request.error().message();
        EXPECT_EQ(std::holds_alternative<U2fRegisterRequest>(request->data), c.shape == Shape::Register);
    }
}

// timeoutSeconds takes the largest u64, 2^64-1, while a requestId one past it is refused above.
// Unknown members inside a key, such as other, are ignored, and transports keep their order.
TEST(U2fRequestReading, ReadsEveryMember) {
    const auto request = U2fRequest::from_json(
        R"({"type":"u2f_sign_request","appId":"https://example.com","timeoutSeconds":18446744073709551615,)"
        R"("requestId":7,"challenge":"Y2g","registeredKeys":[{"version":"U2F_V2","keyHandle":"KH",)"
        R"("transports":["bt","ble","nfc","usb","usb-internal"],"appId":"https://example.com","other":1}]})");
    ASSERT_TRUE(request.has_value()) << request.error().message();
    EXPECT_EQ(request->type, U2fRequestType::Sign);
    EXPECT_EQ(request->app_id, "https://example.com");
    EXPECT_EQ(request->timeout_seconds, 18446744073709551615u);
    EXPECT_EQ(request->request_id, 7u);
    const U2fSignRequest expected{"Y2g",
                                  {RegisteredKey{"U2F_V2", "KH",
                                                 std::vector{Transport::Bt, Transport::Ble, Transport::Nfc,
                                                             Transport::Usb, Transport::UsbInternal},
                                                 "https://example.com"}}};
    EXPECT_EQ(std::get<U2fSignRequest>(request->data), expected);
}

// Offset 28 is the s of secret, counted from 0. The message gives only the place, so the unquoted
// text does not appear in it; empty input reports the end of input instead.
TEST(U2fRequestReading, SyntaxFailuresNameThePlaceNotTheText) {
    const auto request = U2fRequest::from_json(R"({"type":"u2f_sign_request", secret})");
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message(), "syntax error at offset 28");
    EXPECT_EQ(U2fRequest::from_json("").error().message(), "EOF while parsing a value");
}

// Members are written as typ, challenge and origin, then cid_pubkey only when set. The result is
// optional and stays empty when a text is not UTF-8.
TEST(ClientDataJson, WritesTheHashedFormExactly) {
    ClientData data{ClientDataType::FinishEnrollment, "vqrS6WXDe1JUs5_c3i4-LkKIHRr-3XVb3azuA5TifHo",
                    "http://example.com", std::nullopt};
    EXPECT_EQ(data.to_json(), R"({"typ":"navigator.id.finishEnrollment","challenge":)"
                              R"("vqrS6WXDe1JUs5_c3i4-LkKIHRr-3XVb3azuA5TifHo","origin":"http://example.com"})");
    data = ClientData{ClientDataType::GetAssertion, "q\"\\\n\x01/é", "", "unused"};
    EXPECT_EQ(data.to_json(),
              "{\"typ\":\"navigator.id.getAssertion\",\"challenge\":\"q\\\"\\\\\\n\\u0001/é\",\"origin\":\"\","
              "\"cid_pubkey\":\"unused\"}");
    // Reading the written text back gives an equal value, escapes included.
    const auto back = ClientData::from_json(textBytes(*data.to_json()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, data);
    // Text that is not UTF-8 cannot be written.
    EXPECT_FALSE((ClientData{ClientDataType::GetAssertion, "\xff", "o", std::nullopt}.to_json().has_value()));
}

// Reading accepts members in any order, white space around them and unknown members such as extra.
TEST(ClientDataJson, ReadsByTheRecordRules) {
    const auto spaced = ClientData::from_json(
        textBytes(R"( { "origin" : "o", "extra" : [1], "challenge" : "c", "typ" : "navigator.id.getAssertion" } )"));
    ASSERT_TRUE(spaced.has_value()) << spaced.error().message();
    EXPECT_EQ(*spaced, (ClientData{ClientDataType::GetAssertion, "c", "o", std::nullopt}));

    // The object in the first row is 64 characters, so the NUL sits at offset 64. In the row with
    // a trailing [], the space takes offset 64 and the [ offset 65, so the offset names the first
    // character after the object and its white space.
    const struct {
        std::string_view json;
        const char* failure;
    } failures[] = {
        // The JSON parser would stop at a NUL byte and skip a byte-order mark; neither is JSON white space.
        {std::string_view("{\"typ\":\"navigator.id.getAssertion\",\"challenge\":\"c\",\"origin\":\"o\"}\0junk", 69),
         "trailing characters at offset 64"},
        {"\xEF\xBB\xBF{\"typ\":\"navigator.id.getAssertion\",\"challenge\":\"c\",\"origin\":\"o\"}", "syntax error"},
        {R"({"typ":"navigator.id.launchNukes","challenge":"c","origin":"o"})",
         "unknown variant, expected `navigator.id.getAssertion` or `navigator.id.finishEnrollment`"},
        {R"({"typ":"navigator.id.getAssertion","challenge":"c","challenge":"d","origin":"o"})",
         "duplicate field `challenge`"},
        {R"({"typ":"navigator.id.getAssertion","challenge":"c"})", "missing field `origin`"},
        {R"({"typ":"navigator.id.getAssertion","challenge":"c","origin":"o"} [])", "trailing characters at offset 65"},
        // The library's client data carries cid_pubkey as text; a channel-id key object is refused.
        {R"({"typ":"navigator.id.getAssertion","challenge":"c","origin":"o","cid_pubkey":{"kty":"EC"}})",
         "invalid type: an object, expected a string"},
    };
    for (const auto& c : failures) {
        const auto read = ClientData::from_json(textBytes(c.json));
        ASSERT_FALSE(read.has_value()) << c.json;
        EXPECT_EQ(read.error().message(), c.failure);
    }
}

// Members come in a fixed order: type, requestId, responseData. requestId is left out only when
// absent, so 0 is still written, and an error without a message writes errorCode alone.
TEST(U2fResponseJson, WritesMembersInOrderAndLeavesAbsentOnesOut) {
    const struct {
        U2fResponse response;
        const char* json;
    } cases[] = {
        {{U2fResponseType::Register, 3, U2fRegisterResponse{"U2F_V2", "BQ", "eyJ9"}},
         R"({"type":"u2f_register_response","requestId":3,"responseData":{"version":"U2F_V2",)"
         R"("registrationData":"BQ","clientData":"eyJ9"}})"},
        {{U2fResponseType::Sign, std::nullopt, U2fSignResponse{"KH", "AQ", "eyJ9"}},
         R"({"type":"u2f_sign_response","responseData":{"keyHandle":"KH","signatureData":"AQ","clientData":"eyJ9"}})"},
        {{U2fResponseType::Sign, 0, ClientError{2, "At least \"one\""}},
         R"({"type":"u2f_sign_response","requestId":0,"responseData":{"errorCode":2,)"
         R"("errorMessage":"At least \"one\""}})"},
        {{U2fResponseType::Register, std::nullopt, ClientError{1, std::nullopt}},
         R"({"type":"u2f_register_response","responseData":{"errorCode":1}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.response.to_json(), c.json);
    // ClientError code 10 yields no JSON at all, unlike codes 1 and 2 above.
    EXPECT_FALSE((U2fResponse{U2fResponseType::Sign, std::nullopt, ClientError{10, std::nullopt}}.to_json()));
}
