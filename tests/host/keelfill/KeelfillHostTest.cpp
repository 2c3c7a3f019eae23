// keelfill, run as a program against a projection that the containing application's stand-in wrote: each request
// kind, the user's actions in the window, the device owner's answer, and how the outcome is printed.

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "autofill/provider/PasskeyRegistration.h"
#include "autofill/support/Base64.h"
#include "tests/store/StoreTestSupport.h"

namespace keelfill {
namespace {

using keel::test::ProcessResult;
using nlohmann::json;
namespace fs = std::filesystem;

const auto& env = test::projection();

// The RFC 6238 SHA-1 seed with a period of a billion seconds: the code changes once in 31 years.
constexpr const char* totp = "otpauth://totp/Mail:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=1000000000";
const std::string clientDataHash(64, 'a');

class Keelfill : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        passkey = PasskeyRegistration::create("shop.example.com", {}, false);
        ASSERT_TRUE(passkey);
    }

    void seed(int gate = 0) {
        const std::string passwordKey = base64::encode(Bytes(32, 0x61));
        const auto sealed = [](std::string text) { return json::object({{"seal", text}, {"type", 1}}); };
        const auto login = [&](std::string id, std::string name, std::string url, json data) {
            return json{{"id", id},
                        {"name", name},
                        {"url", url},
                        {"type", 1},
                        {"passwordKey", passwordKey},
                        {"corvel", "Acme (Personal)"},
                        {"data", data}};
        };
        const json description{
            {"gate", gate},
            {"spaces",
             {{"business",
               {{{"id", "W1"},
                 {"name", "Acme"},
                 {"userId", "u1"},
                 {"vaults", {{{"id", "V1"}, {"name", "Personal"}, {"canAdd", true}, {"isPrivate", true}}}}}}}}},
            {"vaults",
             {{{"tree", "business-autofill"},
               {"userId", "u1"},
               {"vaultId", "V1"},
               {"entries",
                {login("M1", "Mail", "mail.example.com",
                       {{"username", "alice"}, {"password", sealed("mail-secret")}, {"url", totp}}),
                 login("S1", "Shop", "shop.example.com",
                       {{"username", "carol"}, {"password", sealed("shop-secret")}})}}},
              {{"tree", "business-autofill-passkeys"},
               {"userId", "u1"},
               {"vaultId", "V1"},
               {"entries",
                {{{"id", "P1"},
                  {"name", "Shop passkey"},
                  {"username", "carol"},
                  {"url", "shop.example.com"},
                  {"passkeyID", passkey->credentialIdText},
                  {"userHandle", "Y2Fyb2w"},
                  {"passwordKey", passwordKey},
                  {"privateKey", sealed(std::string(passkey->privateKey.view()))},
                  {"data", {{"Credentials", {{"PasskeyRpID", "shop.example.com"}}}}}}}}}}}};
        env.clear();
        const auto result = env.seed(json::parse(description.dump()));
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    ProcessResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), (keel::test::binDir() / "keelfill").string());
        return keel::test::runProcess(arguments, {}, {"VELLORAN_STATE_DIR=" + state.path().string()}, 60);
    }
    // The one JSON line a run prints.
    static json outcome(const ProcessResult& result) {
        const auto parsed = json::parse(result.out, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "not one JSON text: " << result.out << result.err;
        return parsed;
    }

    static inline std::optional<PasskeyRegistration::Created> passkey;
    keel::test::TempDir state;
};

TEST_F(Keelfill, SilentFillPrintsThePasswordOnlyWhenAskedTo) {
    seed();
    const auto revealed = run({"--reveal", "fill", "mail.example.com", "--record", "M1", "--user", "alice"});
    EXPECT_EQ(revealed.exitCode, 0) << revealed.err;
    EXPECT_EQ(outcome(revealed), (json{{"outcome", "password"}, {"user", "alice"}, {"password", "mail-secret"}}));

    const auto concealed = run({"fill", "mail.example.com", "--record", "M1"});
    EXPECT_EQ(concealed.exitCode, 0) << concealed.err;
    EXPECT_EQ(outcome(concealed)["password"], (json{{"concealedLength", 11}}));
    EXPECT_EQ(concealed.out.find("mail-secret"), std::string::npos);
}

TEST_F(Keelfill, SilentFillRefusesWhereTheUserMustTakePart) {
    seed();
    const auto none = run({"fill", "nothing.example", "--record", "nope"});
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_EQ(outcome(none), (json{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 100}}));
    seed(1); // the gate asks for the device owner
    const auto gated = run({"fill", "mail.example.com", "--record", "M1"});
    EXPECT_EQ(gated.exitCode, 1) << gated.err;
    EXPECT_EQ(outcome(gated)["code"], 100);
}

TEST_F(Keelfill, PasswordListFillsTheRowTheUserPicksAndPublishesIdentities) {
    seed();
    const auto result = run(
        {"--offscreen", "--timeout", "30", "--reveal", "--select", "Shop", "passwords", "https://shop.example.com/x"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(outcome(result), (json{{"outcome", "password"}, {"user", "carol"}, {"password", "shop-secret"}}));
    // The identities went to the system's store, a file in the host's state folder.
    const auto identities = json::parse(keel::test::readFile(state / "credential-identities.json"), nullptr, false);
    ASSERT_TRUE(identities.is_object());
    ASSERT_TRUE(identities["identities"].is_array());
    EXPECT_NE(identities.dump().find("shop.example.com"), std::string::npos);
    EXPECT_EQ(identities.dump().find("shop-secret"), std::string::npos);
}

TEST_F(Keelfill, EscapeCancelsAsTheUser) {
    seed();
    const auto result = run({"--offscreen", "--timeout", "30", "--press", "escape", "passwords", "mail.example.com"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(outcome(result), (json{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 1}}));
}

TEST_F(Keelfill, OneTimeCodeListCompletesWithTheCurrentCode) {
    seed();
    const auto result =
        run({"--offscreen", "--timeout", "30", "--reveal", "--select", "Mail", "one-time-codes", "mail.example.com"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto printed = outcome(result);
    EXPECT_EQ(printed["outcome"], "oneTimeCode");
    // The RFC 6238 seed at any time before 2033: T = 1, the RFC's 8-digit 94287082 cut to 6 digits.
    EXPECT_EQ(printed["code"], "287082");
}

TEST_F(Keelfill, PasskeyAssertionSignsWithThePickedPasskey) {
    seed();
    const auto result = run({"--offscreen", "--timeout", "30", "--select", "Shop passkey", "passkey-assertion", "--rp",
                             "Shop.Example.com", "--uv", "discouraged", "--client-data-hash", clientDataHash});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto printed = outcome(result);
    EXPECT_EQ(printed["outcome"], "passkeyAssertion");
    EXPECT_EQ(printed["relyingParty"], "shop.example.com");
    EXPECT_EQ(printed["credentialID"], base64::encode(passkey->credentialId));
    EXPECT_EQ(printed["userHandle"], base64::encode(std::string_view("carol")));
    EXPECT_EQ(printed["clientDataHash"], base64::encode(Bytes(32, 0xAA)));
    const auto authData = base64::decode(printed["authenticatorData"].get<std::string>());
    ASSERT_TRUE(authData && authData->size() == 37);
    EXPECT_EQ((*authData)[32] & 0x05, 0x01); // user present, not verified
}

TEST_F(Keelfill, TheDeviceOwnersAnswerDecidesARequiredVerification) {
    seed();
    const std::vector<std::string> ask = {
        "--offscreen", "--timeout",        "5",    "--select", "Shop passkey",       "passkey-assertion",
        "--rp",        "shop.example.com", "--uv", "required", "--client-data-hash", clientDataHash};
    auto approve = ask;
    approve.insert(approve.begin(), {"--device-owner", "approve"});
    const auto approved = run(approve);
    EXPECT_EQ(approved.exitCode, 0) << approved.err;
    const auto authData = base64::decode(outcome(approved)["authenticatorData"].get<std::string>());
    ASSERT_TRUE(authData && authData->size() == 37);
    EXPECT_EQ((*authData)[32] & 0x05, 0x05); // user present and verified

    // Denied, or no way to ask (the default): the picker shows the failure and the request stays open.
    auto deny = ask;
    deny.insert(deny.begin(), {"--device-owner", "deny"});
    for (const auto& arguments : {deny, ask}) {
        const auto refused = run(arguments);
        EXPECT_EQ(refused.exitCode, 3) << refused.err;
        EXPECT_EQ(outcome(refused), (json{{"outcome", "timedOut"}}));
    }
}

TEST_F(Keelfill, RegistrationWithoutAWorkspaceThatCanSaveIsLeftByEscape) {
    seed();
    const auto screenshot = state / "registration.png";
    const auto result = run({"--offscreen", "--timeout", "30", "--press", "escape", "--screenshot", screenshot.string(),
                             "passkey-registration", "--rp", "shop.example.com", "--user", "carol", "--user-handle",
                             "Y2Fyb2w", "--client-data-hash", clientDataHash});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(outcome(result)["code"], 1);
    // The picture of the window is a PNG.
    EXPECT_TRUE(keel::test::readFile(screenshot).starts_with("\x89PNG\r\n\x1a\n"));
}

// A container file that is a FIFO would keep a reader (or a writer) waiting for the other end forever; the request
// must end as if the file were unreadable. A run that hangs is killed after 20 seconds.
TEST_F(Keelfill, ContainerFilesThatAreNotRegularFilesHoldNoRequestUp) {
    const auto fifoInPlaceOf = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    };
    const auto runQuickly = [this](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), (keel::test::binDir() / "keelfill").string());
        return keel::test::runProcess(arguments, {}, {"VELLORAN_STATE_DIR=" + state.path().string()}, 20);
    };

    seed();
    fifoInPlaceOf(env.root() / "global-autofill" / "lock.orrin");
    const auto gated = runQuickly({"fill", "mail.example.com", "--record", "M1"});
    EXPECT_EQ(gated.exitCode, 1) << "an unreadable gate locks AutoFill: " << gated.err;
    EXPECT_EQ(outcome(gated), (json{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 100}}));

    // The trace and the identity stamp: the fill completes and the identities are published all the same.
    seed();
    fifoInPlaceOf(env.root() / "extension.log");
    fifoInPlaceOf(env.root() / "identities.sha256");
    const auto listed =
        runQuickly({"--offscreen", "--timeout", "15", "--select", "Shop", "passwords", "shop.example.com"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    const auto filled = outcome(listed);
    EXPECT_TRUE(filled.is_object() && filled["outcome"] == "password") << filled;
    EXPECT_TRUE(fs::exists(state / "credential-identities.json"));
}

TEST_F(Keelfill, MistakesOnTheCommandLineAndActionsThatCannotBeDone) {
    seed();
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } usage[] = {
        {{}, "no request given"},
        {{"frobnicate"}, "unknown request frobnicate"},
        {{"--bogus", "passwords"}, "unknown option --bogus"},
        {{"fill", "mail.example.com"}, "fill needs --record"},
        {{"passkey-assertion", "--rp", "x", "--client-data-hash", "abcd"}, "64 hexadecimal digits"},
        {{"passkey-assertion", "--rp", "x"}, "--client-data-hash is required"},
        {{"--device-owner", "maybe", "passwords"}, "approve or deny"},
        {{"--timeout", "-1", "passwords"}, "positive number"},
        {{"passkey-assertion", "--rp", "x", "--uv", "always", "--client-data-hash", clientDataHash}, "--uv takes"},
    };
    for (const auto& c : usage) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    const auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("usage: keelfill"));

    const auto missing = run({"--offscreen", "--timeout", "30", "--select", "No such row", "passwords", "x.example"});
    EXPECT_EQ(missing.exitCode, 4) << missing.err;
    EXPECT_NE(missing.err.find("no row named \"No such row\""), std::string::npos);
    EXPECT_TRUE(missing.out.empty());
}

} // namespace
} // namespace keelfill
