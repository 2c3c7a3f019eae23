// U2F with python-fido2 as the peer: its CTAP1 records verify what the library's client answers, its CTAP1 client
// drives the library's token over raw frames, and the library's relying-party checks read what it writes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/KeyEncoding.h"
#include "mirelle/binding/WebRequest.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/mirelle/rp/TestCertificates.h"
#include "tests/support/TestSupport.h"
#include "u2f/Registration.h"

using mirelle::test::hex;
using mirelle::test::toHex;
using nlohmann::json;
namespace server = mirelle::u2f::server;
namespace web = mirelle::u2f::proto::web_message;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string peerScript() {
    return (keel::test::sourceDir() / "tests/mirelle/u2f_interop/fido2_u2f_peer.py").string();
}

bool havePeer() {
    return keel::test::haveProgram(kPython) &&
           keel::test::runProcess({kPython, "-c", "import fido2.ctap1, cryptography"}).exitCode == 0;
}

#define PEER_OR_SKIP()                                                                                                 \
    if (!havePeer())                                                                                                   \
    GTEST_SKIP() << "python3-fido2 is not installed for /usr/bin/python3"

json runPeer(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> argv{kPython, peerScript()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = keel::test::runProcess(argv, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0 ? json::parse(result.out) : json();
}

} // namespace

TEST(U2fFido2Interop, Fido2VerifiesTheClientsAnswers) {
    PEER_OR_SKIP();
    const auto attestationKey = mirelle::test::p256Key();
    const auto certificate = mirelle::test::derOf(
        mirelle::test::makeTestCertificate(attestationKey.get(), attestationKey.get(), nullptr, "Mirelle", false)
            .get());
    const auto pkcs8 = *mirelle::crypto::encodePrivateKey(attestationKey.get(), mirelle::crypto::PrivateKeyForm::Pkcs8);
    const std::string appId = "https://example.com/app-id.json";

    const auto reg = mirelle::WebRequest::fromJson(
        R"({"type":"u2f_register_request","appId":")" + appId +
        R"(","registerRequests":[{"version":"U2F_V2","challenge":"cmVn"}],"registeredKeys":[]})");
    ASSERT_TRUE(reg.has_value());
    mirelle::WebResponse registered = reg->register_("https://example.com", certificate, pkcs8);
    const json registeredJson = json::parse(registered.toJson());
    auto key = registered.getSigningKey();
    ASSERT_TRUE(key.has_value()) << registeredJson.dump();
    // Stored and read back, as a caller keeps it between requests.
    const auto stored = mirelle::SigningKey::fromString(key->toString());
    ASSERT_TRUE(stored.has_value());

    const auto sign = mirelle::WebRequest::fromJson(R"({"type":"u2f_sign_request","appId":")" + appId +
                                                    R"(","challenge":"c2lnbg","registeredKeys":[]})");
    ASSERT_TRUE(sign.has_value());
    json input{
        {"appId", appId}, {"registerResponse", registeredJson["responseData"]}, {"signResponses", json::array()}};
    for (const auto& [counter, presence] : {std::pair{1u, true}, std::pair{0x80000001u, false}})
        input["signResponses"].push_back(
            json::parse(sign->sign("https://example.com", *stored, counter, presence).toJson())["responseData"]);

    const json found = runPeer({"check"}, input.dump());
    const json& registration = found["registration"];
    EXPECT_EQ(registration["typ"], "navigator.id.finishEnrollment");
    EXPECT_EQ(registration["origin"], appId);
    EXPECT_EQ(registration["keyHandle"], key->getKeyHandle());
    EXPECT_EQ(registration["certificate"], toHex(certificate));
    ASSERT_EQ(found["signatures"].size(), 2u);
    EXPECT_EQ(found["signatures"][0]["typ"], "navigator.id.getAssertion");
    EXPECT_EQ(found["signatures"][0]["counter"], 1);
    EXPECT_EQ(found["signatures"][0]["userPresence"], 1);
    EXPECT_EQ(found["signatures"][1]["counter"], 0x80000001u);
    EXPECT_EQ(found["signatures"][1]["userPresence"], 0);
}

TEST(U2fFido2Interop, Fido2DrivesTheTokenOverRawFrames) {
    PEER_OR_SKIP();
    const json found = runPeer({"drive", U2F_TOKEN_BRIDGE});
    EXPECT_EQ(found["version"], "U2F_V2");
    EXPECT_EQ(found["keyHandleLength"], 103);
    EXPECT_EQ(found["counters"], json::array({0, 1}));
    EXPECT_EQ(found["userPresence"], 1);
    EXPECT_EQ(found["checkOnly"], 0x6985);
    EXPECT_EQ(found["otherApplication"], 0x6A80);
    EXPECT_EQ(found["unknownKeyHandle"], 0x6A80);
    EXPECT_EQ(found["unknownInstruction"], 0x6986);
    EXPECT_EQ(found["registerWithoutPresence"], 0x6985);
}

TEST(U2fFido2Interop, RelyingPartyChecksWhatFido2Writes) {
    PEER_OR_SKIP();
    const json made = runPeer({"make"});
    const json& reg = made["registerResponse"];
    const auto registration =
        server::get_registration(web::U2fRegisterResponse{reg["version"], reg["registrationData"], reg["clientData"]});
    ASSERT_TRUE(registration.has_value()) << registration.error().message();
    EXPECT_EQ(registration->app_id, made["appId"].get<std::string>());
    EXPECT_EQ(registration->key_handle, "PYTHON-FIDO2-KEY-HANDLE");
    EXPECT_EQ(toHex(registration->user_public_key), made["publicKey"].get<std::string>());
    EXPECT_EQ(toHex(registration->attestation_certificate), made["certificate"].get<std::string>());

    const json& sign = made["signResponse"];
    const web::U2fSignResponse response{sign["keyHandle"], sign["signatureData"], sign["clientData"]};
    const auto check = server::validate_signature(response, registration->user_public_key);
    ASSERT_TRUE(check.has_value()) << check.error().message();
    EXPECT_TRUE(check->user_presence);
    EXPECT_EQ(check->counter, made["counter"].get<std::uint32_t>());
}
