// Wrappers at the edge of what they are handed: texts that hold a NUL, and wrappers that were moved from.
//
// The C interface reads a text argument up to its first NUL. A wrapper handed a text that holds one must refuse it,
// not act on the part before the NUL: a relying party "bank.example\0.evil.example" is not "bank.example".

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mirelle/binding/Err.h"
#include "mirelle/binding/Hotp.h"
#include "mirelle/binding/MirelleUtils.h"
#include "mirelle/binding/SigningKey.h"
#include "mirelle/binding/Totp.h"
#include "mirelle/binding/WebAuthnCreationResponse.h"
#include "mirelle/binding/WebAuthnRequestResponse.h"
#include "mirelle/binding/WebRequest.h"
#include "mirelle/binding/WebResponse.h"

using namespace std::string_literals;
using namespace mirelle;

namespace {

// Fixed inputs shared by all three tests. The text ones (kAaguid, the two key URIs, kSignJson)
// also serve as the uncut arguments whose NUL-holding forms must be refused.
const std::string kAaguid = "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8";
const std::vector<std::uint8_t> kId(16, 0x07);
const std::vector<std::uint8_t> kHash(32, 0x42);
// -7 is the COSE identifier of ES256, passed to the creation constructor as a one-element array.
const std::int64_t kEs256[] = {-7};
// Each case builds a fresh Hotp from this URI. A code generated by one fresh instance is therefore
// the code another fresh instance expects.
const std::string kHotpUri = "otpauth://hotp/x?secret=MZXW6&counter=3";
const std::string kTotpUri = "otpauth://totp/x?secret=MZXW6";
// A sign request with one registered key. Its handle "a2g" matches the handle of the signing-key
// text "a2g.AAAA" used below, and its appId is the origin the U2F cases pass.
const std::string kSignJson =
    R"({"type":"u2f_sign_request","requestId":2,"appId":"https://example.com","challenge":"c2ln",)"
    R"("registeredKeys":[{"version":"U2F_V2","keyHandle":"a2g","appId":"https://example.com"}]})";

// What a wrapper call gave: the Err text it threw, or "" when it threw nothing.
std::string thrown(const std::function<void()>& call) {
    // Only Err is caught. Any other exception escapes and fails the test, so a wrapper that throws
    // something else cannot pass as a refusal.
    try {
        call();
    } catch (const Err& e) {
        return e.message;
    }
    // The empty string marks "did its work". The optional and bool cases return it too, so every
    // case shares one check.
    return "";
}

// The text with a NUL and more after it: what the C interface would have read is the text alone.
std::string cut(const std::string& text) {
    // The s suffix makes a std::string whose length counts the embedded NUL, so all 14 characters
    // are appended. cut("bank.example") is 26 characters, yet a reader stopping at the NUL sees
    // only the first 12. Without the suffix the literal would read only up to its NUL and add
    // nothing.
    return text + "\0.evil.example"s;
}

} // namespace

// The same call with and without the NUL: without it the call does its work, with it the call is refused the way
// that wrapper refuses (Err, no value, or false).
TEST(WrapperNul, EveryTextArgumentHoldingANulIsRefused) {
    // The private key comes from a real creation, so the assertion and PKCS#8 cases have a key the
    // library accepts in its uncut form.
    const SecureString createdKey =
        WebAuthnCreationResponse(kAaguid, kId, "bank.example", 0x41, kEs256).getPrivateKey();
    const std::string privateKey(createdKey.begin(), createdKey.end());
    // Asserted rather than expected, because the PKCS#8 case needs this value and would be
    // meaningless without it.
    const auto converted = MirelleUtils::convertPrivateKeyToPkcs8(privateKey);
    ASSERT_TRUE(converted.has_value());
    const std::string pkcs8(converted->begin(), converted->end());
    const auto request = WebRequest::fromJson(kSignJson);
    ASSERT_TRUE(request.has_value());
    const auto key = SigningKey::fromString("a2g.AAAA");
    ASSERT_TRUE(key.has_value());
    // Taken from a fresh Hotp, so the verify and validate_current cases, each on another fresh
    // Hotp, check the code for the same counter.
    const std::string code = Hotp(kHotpUri).gen();
    const std::string timeCode = Totp(kTotpUri).gen(); // still good a step later: the window holds the previous step

    const struct {
        const char* name;
        std::function<std::string(const std::string&)> call; // "" when the call did its work
        std::string text;                                    // the argument, given as it is and then cut
        // The result the cut call must give. It is an Err message for throwing wrappers. Otherwise
        // it is the "no value" or "false" marker that the case lambda makes itself from an empty
        // optional or a false result.
        std::string refusal;
    } cases[] = {
        {"creation: relying party",
         [](const std::string& rp) {
             // Only whether construction throws matters; the temporary is discarded at once.
             return thrown([&] { WebAuthnCreationResponse(kAaguid, kId, rp, 0x41, kEs256); });
         },
         "bank.example", "Invalid parameters"},
        {"creation: AAGUID",
         [](const std::string& aaguid) {
             return thrown([&] { WebAuthnCreationResponse(aaguid, kId, "bank.example", 0x41, kEs256); });
         },
         kAaguid, "Invalid parameters"},
        {"assertion: relying party",
         [&](const std::string& rp) {
             // ASSERT_TRUE inside this void lambda returns from the lambda only. A failed
             // isSuccess is recorded as a test failure while thrown still returns "". With the cut
             // text the constructor throws first, so the check never runs.
             return thrown([&] { ASSERT_TRUE(WebAuthnRequestResponse(rp, 0x19, kHash, privateKey).isSuccess()); });
         },
         "bank.example", "Invalid parameters"},
        {"assertion: private key",
         [&](const std::string& text) {
             return thrown(
                 [&] { ASSERT_TRUE(WebAuthnRequestResponse("bank.example", 0x19, kHash, text).isSuccess()); });
         },
         privateKey, "Invalid parameters"},
        {"PKCS#8 to private key",
         [](const std::string& text) { return MirelleUtils::convertPkcs8ToPrivateKey(text) ? "" : "no value"; }, pkcs8,
         "no value"},
        {"private key to PKCS#8",
         [](const std::string& text) { return MirelleUtils::convertPrivateKeyToPkcs8(text) ? "" : "no value"; },
         privateKey, "no value"},
        {"HOTP: key URI", [](const std::string& uri) { return thrown([&] { Hotp{uri}; }); }, kHotpUri, "InvalidUri"},
        {"TOTP: key URI", [](const std::string& uri) { return thrown([&] { Totp{uri}; }); }, kTotpUri, "InvalidUri"},
        {"HOTP: label", [](const std::string& label) { return thrown([&] { Hotp(kHotpUri).to_uri(label, ""); }); },
         "alice", "InvalidUri"},
        {"HOTP: issuer", [](const std::string& issuer) { return thrown([&] { Hotp(kHotpUri).to_uri("", issuer); }); },
         "Example", "InvalidUri"},
        {"TOTP: label", [](const std::string& label) { return thrown([&] { Totp(kTotpUri).to_uri(label, ""); }); },
         "alice", "InvalidUri"},
        {"TOTP: issuer", [](const std::string& issuer) { return thrown([&] { Totp(kTotpUri).to_uri("", issuer); }); },
         "Example", "InvalidUri"},
        {"HOTP: code to verify", [](const std::string& c) { return Hotp(kHotpUri).verify(c) ? "" : "false"; }, code,
         "false"},
        {"HOTP: code to validate",
         [](const std::string& c) { return Hotp(kHotpUri).validate_current(c) ? "" : "false"; }, code, "false"},
        {"TOTP: code to verify", [](const std::string& c) { return Totp(kTotpUri).verify(c) ? "" : "false"; }, timeCode,
         "false"},
        {"U2F: request JSON", [](const std::string& json) { return WebRequest::fromJson(json) ? "" : "no value"; },
         kSignJson, "no value"},
        {"U2F: origin of a key handle",
         [&](const std::string& origin) { return request->getKeyHandle(origin) ? "" : "no value"; },
         "https://example.com", "no value"},
        {"U2F: origin of a registration",
         [&](const std::string& origin) { return thrown([&] { request->register_(origin, {}, {}); }); },
         "https://example.com", "Invalid parameters"},
        {"U2F: origin of a signature",
         [&](const std::string& origin) { return thrown([&] { request->sign(origin, *key, 1, true); }); },
         "https://example.com", "Invalid parameters"},
        {"U2F: signing-key text",
         [](const std::string& text) { return SigningKey::fromString(text) ? "" : "no value"; }, "a2g.AAAA",
         "no value"},
    };
    // Each case runs twice with the same lambda. The plain text must succeed, which shows that the
    // refusal of the cut text comes from the NUL and not from a bad argument.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(c.text), "") << c.name;
        EXPECT_EQ(c.call(cut(c.text)), c.refusal) << c.name;
    }
}

// A wrapper that was moved from holds no library object. Every call on it answers the way that wrapper answers a
// failure (Err, no value, false or nothing): none may end the process.
TEST(WrapperMovedFrom, EveryCallAnswersInsteadOfEndingTheProcess) {
    // Each wrapper is first built in a working state, so the moved-from answers below cannot come
    // from a failed construction.
    WebAuthnCreationResponse created(kAaguid, kId, "bank.example", 0x41, kEs256);
    const SecureString createdKey = created.getPrivateKey();
    const std::string privateKey(createdKey.begin(), createdKey.end());
    WebAuthnRequestResponse assertion("bank.example", 0x19, kHash, privateKey);
    // request and key are optionals. Moving *request or *key moves the held object out but leaves
    // the optional engaged, so request-> and *key below reach the moved-from wrapper.
    auto request = WebRequest::fromJson(kSignJson);
    ASSERT_TRUE(request.has_value());
    auto key = SigningKey::fromString("a2g.AAAA");
    ASSERT_TRUE(key.has_value());
    // Signed before the key is moved, so response holds a real result to move away.
    WebResponse response = request->sign("https://example.com", *key, 1, true);
    Hotp hotp(kHotpUri);
    Totp totp(kTotpUri);

    // Each wrapper handed on; what stays behind is the moved-from one.
    const WebAuthnCreationResponse createdNow = std::move(created);
    const WebAuthnRequestResponse assertionNow = std::move(assertion);
    const WebRequest requestNow = std::move(*request);
    const SigningKey keyNow = std::move(*key);
    const WebResponse responseNow = std::move(response);
    const Hotp hotpNow = std::move(hotp);
    const Totp totpNow = std::move(totp);

    // Each case calls a moved-from wrapper and expects the answer a failure gives. The two sign
    // cases mix live and moved-from sides both ways: the moved-from request with the live keyNow,
    // and the live requestNow with the moved-from key. The inc case expects "", meaning it returns
    // without throwing.
    const struct {
        const char* name;
        std::function<std::string()> call;
        std::string answer;
    } cases[] = {
        {"creation: private key", [&] { return thrown([&] { (void)created.getPrivateKey(); }); }, "Invalid parameters"},
        {"creation: attestation object", [&] { return created.getAttestationObject().empty() ? "empty" : "bytes"; },
         "empty"},
        {"assertion: success", [&] { return assertion.isSuccess() ? "true" : "false"; }, "false"},
        {"assertion: error message", [&] { return thrown([&] { (void)assertion.getErrorMessage(); }); },
         "Invalid parameters"},
        {"assertion: authenticator data", [&] { return assertion.getAuthData().empty() ? "empty" : "bytes"; }, "empty"},
        {"assertion: signature", [&] { return assertion.getSignature().empty() ? "empty" : "bytes"; }, "empty"},
        {"U2F request: kind", [&] { return request->isRegister() || request->isSign() ? "a kind" : "none"; }, "none"},
        {"U2F request: origin", [&] { return request->getOrigin() ? "value" : "no value"; }, "no value"},
        {"U2F request: key handle", [&] { return request->getKeyHandle("https://example.com") ? "value" : "no value"; },
         "no value"},
        {"U2F request: registration",
         [&] { return thrown([&] { request->register_("https://example.com", {}, {}); }); }, "Invalid parameters"},
        {"U2F request: signature",
         [&] { return thrown([&] { request->sign("https://example.com", keyNow, 1, true); }); }, "Invalid parameters"},
        {"U2F request: signature with a moved-from key",
         [&] { return thrown([&] { requestNow.sign("https://example.com", *key, 1, true); }); }, "Invalid parameters"},
        {"signing key: key handle", [&] { return thrown([&] { (void)key->getKeyHandle(); }); }, "Invalid parameters"},
        {"signing key: text", [&] { return thrown([&] { (void)key->toString(); }); }, "Invalid parameters"},
        {"U2F response: JSON", [&] { return thrown([&] { (void)response.toJson(); }); }, "Invalid parameters"},
        {"U2F response: signing key", [&] { return response.getSigningKey() ? "value" : "no value"; }, "no value"},
        {"HOTP: code", [&] { return thrown([&] { (void)hotp.gen(); }); }, "Invalid parameters"},
        {"HOTP: key URI", [&] { return thrown([&] { (void)hotp.to_uri("alice", "Example"); }); }, "Invalid parameters"},
        {"HOTP: next counter", [&] { return thrown([&] { hotp.inc(); }); }, ""},
        {"HOTP: verify", [&] { return hotp.verify("123456") || hotp.validate_current("123456") ? "true" : "false"; },
         "false"},
        {"TOTP: code", [&] { return thrown([&] { (void)totp.gen(); }); }, "Invalid parameters"},
        {"TOTP: code of an earlier step", [&] { return thrown([&] { (void)totp.gen_with(30); }); },
         "Invalid parameters"},
        {"TOTP: key URI", [&] { return thrown([&] { (void)totp.to_uri("alice", "Example"); }); }, "Invalid parameters"},
        {"TOTP: verify", [&] { return totp.verify("123456") || totp.validate_current("123456") ? "true" : "false"; },
         "false"},
    };
    // A call that ended the process would stop the run here, so reaching the later checks is
    // itself part of the test.
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.answer) << c.name;

    // The objects handed on still work.
    EXPECT_FALSE(createdNow.getPrivateKey().empty());
    EXPECT_TRUE(assertionNow.isSuccess());
    EXPECT_EQ(hotpNow.gen().size(), 6u);
    EXPECT_EQ(totpNow.gen().size(), 6u);
    // The handle read from "a2g.AAAA" is carried over by the move.
    EXPECT_EQ(keyNow.getKeyHandle(), "a2g");
    // The moved-to response still serializes, with the sign-response type in its JSON.
    EXPECT_NE(responseNow.toJson().find("u2f_sign_response"), std::string::npos);
}

// Moving a wrapper into itself (as a swap through a generic algorithm can) keeps what it held: its handle and every
// value beside it.
template <class T> void moveIntoItself(T& wrapper) {
    T* const self = &wrapper; // through a pointer: the same object, whichever name it goes by
    // Source and target are one object, so the move assignment reads from what it writes to; the
    // checks below compare against values read before it.
    wrapper = std::move(*self);
}

TEST(WrapperMovedIntoItself, KeepsWhatItHeld) {
    WebAuthnCreationResponse created(kAaguid, kId, "bank.example", 0x41, kEs256);
    const SecureString createdKey = created.getPrivateKey();
    const std::string privateKey(createdKey.begin(), createdKey.end());
    const std::vector<std::uint8_t> attestation = created.getAttestationObject();
    WebAuthnRequestResponse assertion("bank.example", 0x19, kHash, privateKey);
    const std::vector<std::uint8_t> signature = assertion.getSignature();
    auto request = WebRequest::fromJson(kSignJson);
    ASSERT_TRUE(request.has_value());
    auto key = SigningKey::fromString("a2g.AAAA");
    ASSERT_TRUE(key.has_value());
    WebResponse response = request->sign("https://example.com", *key, 1, true);
    const std::string responseJson = response.toJson();
    Hotp hotp(kHotpUri);
    // The expected code comes from a separate fresh Hotp, so generating it leaves hotp untouched.
    // After the self-move, hotp must still give the code for the same counter.
    const std::string code = Hotp(kHotpUri).gen();
    Totp totp(kTotpUri);

    moveIntoItself(created);
    moveIntoItself(assertion);
    moveIntoItself(*request);
    moveIntoItself(*key);
    moveIntoItself(response);
    moveIntoItself(hotp);
    moveIntoItself(totp);

    EXPECT_EQ(created.aaguid(), kAaguid);
    EXPECT_EQ(created.getPrivateKey(), createdKey);
    EXPECT_EQ(created.getAttestationObject(), attestation);
    EXPECT_TRUE(assertion.isSuccess());
    EXPECT_EQ(assertion.getSignature(), signature);
    EXPECT_TRUE(request->isSign());
    EXPECT_EQ(request->getOrigin(), std::optional<std::string>("https://example.com"));
    EXPECT_EQ(key->getKeyHandle(), "a2g");
    EXPECT_EQ(response.toJson(), responseJson);
    EXPECT_EQ(hotp.gen(), code);
    // No TOTP code was captured earlier, and the current time step can change between calls, so
    // only the six-digit length is checked.
    EXPECT_EQ(totp.gen().size(), 6u);
}
