/*
 * Tests for four pieces of the WebAuthn layer: the client-data JSON reader and writer, default RP
 * ID derivation from an origin, descriptor equality, and turning a raw credential into its base64
 * text form. Most tests are table-driven, and each row runs under SCOPED_TRACE so a failure names
 * its row. The refusal table pins exact error strings, including byte offsets, so any change to
 * parser wording or position counting shows up here. The last test reads every sample in a
 * test-data directory, checks it against the expectations stored beside it, and also checks it
 * against an independent nlohmann parse.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "codec/Base64.h"
#include "mirelle/webauthn/PublicKeyCredential.h"
#include "mirelle/webauthn/PublicKeyCredentialDescriptor.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/support/TestSupport.h"
#include "webauthn/CollectedClientData.h"
#include "webauthn/DefaultRpId.h"

using namespace mirelle::webauthn;
using mirelle::test::textBytes;

namespace {

// from_json takes bytes rather than text, so the helper turns each JSON literal into bytes and
// returns the reader's result untouched: a record or a JsonError.
std::expected<CollectedClientData, JsonError> read(std::string_view json) {
    return CollectedClientData::from_json(textBytes(json));
}

// The writer emits no white space and a fixed key order: type, challenge, origin, crossOrigin,
// then tokenBinding. crossOrigin is written even when false, and tokenBinding is written only when
// it holds a value.
TEST(ClientData, WritesCompactJsonInFixedKeyOrder) {
    CollectedClientData data{"webauthn.get", "abc-_", "https://example.org", false, std::nullopt};
    EXPECT_EQ(data.to_json(),
              R"({"type":"webauthn.get","challenge":"abc-_","origin":"https://example.org","crossOrigin":false})");

    // Setting a token binding with no id adds a nested object whose id is written as JSON null
    // rather than left out.
    data.cross_origin = true;
    data.token_binding = TokenBinding{TokenBindingStatus::Supported, std::nullopt};
    EXPECT_EQ(data.to_json(), R"({"type":"webauthn.get","challenge":"abc-_","origin":"https://example.org",)"
                              R"("crossOrigin":true,"tokenBinding":{"status":"supported","id":null}})");

    // Minimal escaping: quote, backslash and control characters; the solidus and non-ASCII stay as they are.
    const CollectedClientData odd{"t\"\\", "a/b\n\x01", "https://bücher.example", false,
                                  TokenBinding{TokenBindingStatus::Present, "x"}};
    EXPECT_EQ(odd.to_json(),
              "{\"type\":\"t\\\"\\\\\",\"challenge\":\"a/b\\n\\u0001\",\"origin\":\"https://bücher.example\","
              "\"crossOrigin\":false,\"tokenBinding\":{\"status\":\"present\",\"id\":\"x\"}}");
    // The escaped output must read back to an equal record, so the writer's escaping and the
    // reader's unescaping have to stay inverses.
    EXPECT_EQ(*read(odd.to_json()), odd);
}

// The reader accepts two shapes. In the object form, keys may come in any order with white space,
// and unknown keys are skipped whatever they nest. In the positional array form, fields come as
// type, challenge, origin, crossOrigin, tokenBinding.
TEST(ClientData, ReadsWhatClientsSend) {
    struct Case {
        const char* name;
        const char* json;
        CollectedClientData expected;
    };
    // A missing or null crossOrigin reads as false, and a null tokenBinding reads as none. A
    // status can be a bare string or a one-key object whose value is null. Escapes decode to
    // UTF-8: the surrogate pair becomes one four-byte character and the escaped solidus becomes a
    // plain one.
    const Case cases[] = {
        {"three keys",
         R"({"type":"webauthn.create","challenge":"c","origin":"https://o"})",
         {"webauthn.create", "c", "https://o", false, std::nullopt}},
        {"other order, spaces, extra keys",
         R"( { "origin" : "o", "extra" : [1, 2, {"a": [null]}], "challenge": "c", "type": "t", "crossOrigin": true } )",
         {"t", "c", "o", true, std::nullopt}},
        {"null token binding",
         R"({"type":"t","challenge":"c","origin":"o","tokenBinding":null})",
         {"t", "c", "o", false, std::nullopt}},
        {"token binding",
         R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"status":"present","id":"i","x":1}})",
         {"t", "c", "o", false, TokenBinding{TokenBindingStatus::Present, "i"}}},
        {"token binding, null id",
         R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"id":null,"status":"supported"}})",
         {"t", "c", "o", false, TokenBinding{TokenBindingStatus::Supported, std::nullopt}}},
        {"status in object form",
         R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"status":{"present":null}}})",
         {"t", "c", "o", false, TokenBinding{TokenBindingStatus::Present, std::nullopt}}},
        {"array form", R"(["t","c","o",false,null])", {"t", "c", "o", false, std::nullopt}},
        {"array form with token binding",
         R"(["t","c","o",true,["supported","i"]])",
         {"t", "c", "o", true, TokenBinding{TokenBindingStatus::Supported, "i"}}},
        {"escapes",
         R"({"type":"t\u00e9\n","challenge":"\ud83d\ude00","origin":"o\/p"})",
         {"t\xC3\xA9\n", "\xF0\x9F\x98\x80", "o/p", false, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = read(c.json);
        // ASSERT stops this row before *data is read from an error result, and the streamed
        // message shows why the parse failed.
        ASSERT_TRUE(data.has_value()) << data.error().message();
        EXPECT_EQ(*data, c.expected);
    }
    // Written back, a record read without crossOrigin carries it as false.
    EXPECT_EQ(read(R"({"type":"t","challenge":"c","origin":"o"})")->to_json(),
              R"({"type":"t","challenge":"c","origin":"o","crossOrigin":false})");
}

// Each row must fail with exactly this message, so the wording, the quoting with backticks, and
// the offsets are all part of what is tested.
TEST(ClientData, Refusals) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view json;
        std::string message;
    };
    // Offsets count bytes from the start of the input. The record
    // {"type":"t","challenge":"c","origin":"o"} is 41 bytes long, so a following "{}" or NUL sits
    // at offset 41, while " x" puts the x at 42. The cut-off text is 28 bytes long, so its error
    // falls at 28, the end of the input. Duplicate keys fail even when both values match. The
    // array form needs exactly 5 elements for the record and 2 for a token binding.
    const Case cases[] = {
        {R"({"type":"t","challenge":"c","origin":"o","crossOrigin":1})", "invalid type: number, expected a boolean"},
        {R"({"type":"t","challenge":"c","origin":"o","crossOrigin":null})", "invalid type: null, expected a boolean"},
        {R"({"challenge":"c"})", "missing field `type`"},
        {R"({"type":"t","origin":"o"})", "missing field `challenge`"},
        {R"({"type":"t","challenge":"c"})", "missing field `origin`"},
        {R"({"type":"t","type":"t","challenge":"c","origin":"o"})", "duplicate field `type`"},
        {R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"status":"present","status":"present"}})",
         "duplicate field `status`"},
        {R"({"type":1,"challenge":"c","origin":"o"})", "invalid type: number, expected a string"},
        {R"({"type":"t","challenge":["c"],"origin":"o"})", "invalid type: array, expected a string"},
        {R"("text")", "invalid type: string, expected struct CollectedClientData"},
        {R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"id":"i"}})", "missing field `status`"},
        {R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"status":"absent"}})",
         "unknown variant `absent`, expected `present` or `supported`"},
        {R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"status":1}})",
         "invalid type: number, expected enum TokenBindingStatus"},
        {R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"status":{"present":1}}})",
         "invalid type: number, expected unit variant"},
        {R"({"type":"t","challenge":"c","origin":"o","tokenBinding":"present"})",
         "invalid type: string, expected struct TokenBinding"},
        {R"({"type":"t","challenge":"c","origin":"o","tokenBinding":{"status":"present","id":5}})",
         "invalid type: number, expected a string"},
        {R"(["t","c","o"])", "invalid length 3, expected struct CollectedClientData with 5 elements"},
        {R"(["t","c","o",false,["present"]])", "invalid length 1, expected struct TokenBinding with 2 elements"},
        {R"(["t","c","o",false,null,1])", "invalid length 6, expected fewer elements in array"},
        {R"({"type":"t","challenge":"c","origin":"o"} x)", "trailing characters at offset 42"},
        {R"({"type":"t","challenge":"c","origin":"o"}{})", "trailing characters at offset 41"},
        // A NUL byte is no white space: neither after the value nor as the end of the text.
        {"{\"type\":\"t\",\"challenge\":\"c\",\"origin\":\"o\"}\0{\"type\":\"u\"}"sv,
         "trailing characters at offset 41"},
        {"{\"type\":\"t\",\"challenge\":\"c\",\"origin\":\"o\"}\0"sv, "trailing characters at offset 41"},
        // Nor is a byte-order mark in front of it.
        {"\xEF\xBB\xBF{\"type\":\"t\",\"challenge\":\"c\",\"origin\":\"o\"}", "syntax error"},
        {R"({"type":"t","challenge":"c",)", "syntax error at offset 28"},
        {"", "syntax error"},
        {"{\"type\":\"\xC3\x28\",\"challenge\":\"c\",\"origin\":\"o\"}", "syntax error at offset 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto data = read(c.json);
        // ASSERT_FALSE guards the error() call below, which is only valid on a failed result.
        ASSERT_FALSE(data.has_value());
        EXPECT_EQ(data.error().message(), c.message);
    }
    // Deep nesting under a skipped key costs the reader nothing.
    std::string deep = R"({"type":"t","challenge":"c","origin":"o","x":)";
    // The unknown key "x" holds 100000 nested arrays. The test needs the reader to skip a value
    // nested this deep and still accept the record.
    deep += std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_TRUE(read(deep).has_value());
}

// get_default_rp_id returns the host when the origin parses with an authority. Otherwise it
// returns the whole input unchanged.
TEST(DefaultRpId, HostOfTheOrigin) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://Example.com:8443/path?q=1#f", "Example.com"},
        {"https://user:pw@example.com/", "example.com"},
        {"https://a@b@example.com", "example.com"},
        {"user@example.com", "user@example.com"}, // user information only in absolute URIs
        {"https://[::1]:8080/x", "[::1]"},
        {"http://127.0.0.1:5000", "127.0.0.1"},
        {"android:apk-key-hash://abc", "android:apk-key-hash://abc"}, // not a scheme
        {"example.com", "example.com"},
        {"localhost:8080", "localhost"},
        {"[::1]:443", "[::1]"},
        {"/only/a/path", "/only/a/path"},
        {"not a uri", "not a uri"},
        {"https://exa mple.com", "https://exa mple.com"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"", ""},
    };
    for (const auto& [origin, rpId] : cases)
        EXPECT_EQ(get_default_rp_id(origin), rpId) << origin;
}

// Equality compares only the id bytes, so differing transports still compare equal and a longer id
// does not.
TEST(WebMessages, DescriptorsAreEqualByIdAlone) {
    const PublicKeyCredentialDescriptor a{PublicKeyCredentialType::PublicKey, {1, 2, 3}, std::nullopt};
    const PublicKeyCredentialDescriptor b{PublicKeyCredentialType::PublicKey,
                                          {1, 2, 3},
                                          std::vector{AuthenticatorTransport::Usb, AuthenticatorTransport::Nfc}};
    const PublicKeyCredentialDescriptor c{PublicKeyCredentialType::PublicKey, {1, 2, 3, 4}, std::nullopt};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // contains_descriptor searches with that same equality, so b matches a even though a lists no
    // transports. Empty lists give false.
    const std::vector<PublicKeyCredentialDescriptor> list{c, b};
    EXPECT_TRUE(contains_descriptor(list, a));
    EXPECT_FALSE(contains_descriptor({}, a));
    EXPECT_FALSE(contains_descriptor(std::vector{c}, a));
}

TEST(WebMessages, RawCredentialToText) {
    PublicKeyCredentialRaw raw{"cred",
                               {9, 9},
                               AuthenticatorAttestationResponseRaw{{'{', '}'},
                                                                   {0x03},
                                                                   std::vector<std::uint8_t>{0xFB, 0xFF},
                                                                   std::nullopt,
                                                                   std::nullopt,
                                                                   std::vector<std::uint8_t>{1}}};
    // from_raw copies the id and base64-encodes each byte field of the response in the standard
    // alphabet with padding. For example, the bytes 0xFB 0xFF become "+/8=". Fields absent in the
    // raw form stay absent.
    const PublicKeyCredential text = PublicKeyCredential::from_raw(raw);
    EXPECT_EQ(text.id, "cred");
    ASSERT_TRUE(text.response.has_value());
    EXPECT_EQ(text.response->client_data_json, "e30=");
    EXPECT_EQ(text.response->attestation_object, "+/8=");
    EXPECT_FALSE(text.response->authenticator_data.has_value());
    EXPECT_FALSE(text.response->signature.has_value());
    EXPECT_EQ(text.response->user_handle, "AQ==");

    // A raw credential without a response converts to one whose response is also empty.
    EXPECT_FALSE(PublicKeyCredential::from_raw({"id", {}, std::nullopt}).response.has_value());
}

} // namespace

namespace {

// Client data of real browsers and of the published vectors: legacy members, other key orders, spaces.
TEST(ClientData, PublicSamples) {
    KEEL_TESTDATA_OR_SKIP(dir);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "webauthn")) {
        const auto json = nlohmann::json::parse(std::ifstream(entry.path()));
        // A sample file holds either a registration record with an optional authentication record,
        // or a single record. Both shapes are flattened into parts so the same checks apply.
        std::vector<nlohmann::json> parts;
        if (json.contains("registration"))
            parts = {json["registration"], json.value("authentication", nlohmann::json::object())};
        else
            parts = {json};
        for (const auto& part : parts) {
            // Parts without client data are skipped and not counted.
            if (!part.contains("clientDataJSON_b64url"))
                continue;
            SCOPED_TRACE(entry.path().filename().string());
            ++seen;
            const auto bytes = mirelle::codec::base64Decode(part["clientDataJSON_b64url"].get<std::string>(),
                                                            mirelle::codec::Base64Alphabet::UrlSafe);
            ASSERT_TRUE(bytes.has_value());
            const auto data = CollectedClientData::from_json(*bytes);
            ASSERT_TRUE(data.has_value()) << data.error().message();
            EXPECT_EQ(data->origin, part["expected_origin"].get<std::string>());
            EXPECT_EQ(data->type, part["kind"] == "authentication" ? "webauthn.get" : "webauthn.create");
            // A second, independent parse supplies the expected crossOrigin, using false when
            // absent, and the expected challenge.
            const auto raw = nlohmann::json::parse(*bytes);
            EXPECT_EQ(data->cross_origin, raw.value("crossOrigin", false));
            EXPECT_EQ(data->challenge, raw["challenge"].get<std::string>());
        }
    }
    // A floor on the count means an empty or misnamed directory fails the test instead of passing
    // with no checks.
    EXPECT_GE(seen, 30);
}

} // namespace
