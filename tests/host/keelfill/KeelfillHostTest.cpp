// keelfill, run as a program against a projection that the containing application's stand-in wrote: each request
// kind, the user's actions in the window, the device owner's answer, and how the outcome is printed.

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "autofill/provider/PasskeyRegistration.h"
#include "autofill/support/Base64.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ProjectionBuilder.h"

namespace keelfill {
namespace {

using keel::test::ProcessResult;
using Json = nlohmann::json;
namespace fs = std::filesystem;

using keelfill::test::env;

// The RFC 6238 SHA-1 seed with a period of a billion seconds: the code changes once in 31 years.
constexpr const char* totp = "otpauth://totp/Mail:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=1000000000";
const std::string clientDataHash(64, 'a');

class Keelfill : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        passkey = PasskeyRegistration::create("shop.example.com", {}, false);
        ASSERT_TRUE(passkey);
    }

    // fillers: that many more logins, "Filler 000" on, for lists longer than the window; with fillerVault, in a
    // second vault file of their own.
    void seed(int gate = 0, int fillers = 0, bool fillerVault = false) {
        using namespace keelfill::test;
        ProjectionBuilder projection(gate);
        projection.space("business", acmeWorkspace())
            .vault("business-autofill", "u1", "V1",
                   {acmeLogin("M1", "Mail", "mail.example.com",
                              {{"username", "alice"}, {"password", sealed("mail-secret")}, {"url", totp}}),
                    acmeLogin("S1", "Shop", "shop.example.com", userAndPassword("carol", "shop-secret"))})
            .vault("business-autofill-passkeys", "u1", "V1",
                   {{{"id", "P1"},
                     {"name", "Shop passkey"},
                     {"username", "carol"},
                     {"url", "shop.example.com"},
                     {"passkeyID", passkey->credentialIdText},
                     {"userHandle", "Y2Fyb2w"},
                     {"passwordKey", loginKey},
                     {"privateKey", sealed(std::string(passkey->privateKey.view()))},
                     {"data", {{"Credentials", {{"PasskeyRpID", "shop.example.com"}}}}}}});
        if (fillerVault)
            projection.vault("business-autofill", "u1", "V2", json::Value::array());
        auto& fillerEntries = projection.entries(fillerVault ? 2 : 0);
        for (int i = 0; i < fillers; ++i) {
            const auto n = fmt::format("{:03}", i);
            fillerEntries.push_back(acmeLogin("F" + n, "Filler " + n, "filler" + n + ".example.org",
                                              userAndPassword("user" + n, "pw" + n)));
        }
        env.reseed(projection);
    }

    ProcessResult run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) const {
        arguments.insert(arguments.begin(), (keel::test::binDir() / "keelfill").string());
        environment.push_back("VELLORAN_STATE_DIR=" + state.path().string());
        // Under LeakSanitizer the summary of suppressed leaks would be the only other thing on standard error.
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            environment.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
        return keel::test::runProcess(arguments, {}, environment, 60);
    }
    static std::string trace() { return keel::test::readFile(env.root() / "extension.log"); }
    // The one JSON line a run prints.
    static Json outcome(const ProcessResult& result) {
        const auto parsed = Json::parse(result.out, nullptr, false);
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
    EXPECT_EQ(outcome(revealed), (Json{{"outcome", "password"}, {"user", "alice"}, {"password", "mail-secret"}}));

    const auto concealed = run({"fill", "mail.example.com", "--record", "M1"});
    EXPECT_EQ(concealed.exitCode, 0) << concealed.err;
    EXPECT_EQ(outcome(concealed)["password"], (Json{{"concealedLength", 11}}));
    EXPECT_EQ(concealed.out.find("mail-secret"), std::string::npos);
}

TEST_F(Keelfill, SilentFillRefusesWhereTheUserMustTakePart) {
    seed();
    const auto none = run({"fill", "nothing.example", "--record", "nope"});
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_EQ(outcome(none), (Json{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 100}}));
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
    EXPECT_EQ(outcome(result), (Json{{"outcome", "password"}, {"user", "carol"}, {"password", "shop-secret"}}));
    // The identities went to the system's store, a file in the host's state folder.
    const auto identities = Json::parse(keel::test::readFile(state / "credential-identities.json"), nullptr, false);
    ASSERT_TRUE(identities.is_object());
    ASSERT_TRUE(identities["identities"].is_array());
    EXPECT_NE(identities.dump().find("shop.example.com"), std::string::npos);
    EXPECT_EQ(identities.dump().find("shop-secret"), std::string::npos);
}

TEST_F(Keelfill, SelectScrollsToARowFarDownTheList) {
    seed(0, 300);
    const auto result =
        run({"--offscreen", "--timeout", "30", "--reveal", "--select", "Filler 297", "passwords", "x.example"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(outcome(result), (Json{{"outcome", "password"}, {"user", "user297"}, {"password", "pw297"}}));
}

TEST_F(Keelfill, AProcessThatCannotStartAThreadStillAnswers) {
    // Two vault files to load side by side, and a list long enough for its search keys to be worked out in slices.
    seed(0, 1100, true);
    const std::vector<std::string> starved{std::string("LD_PRELOAD=") + KEEL_NO_THREADS};
    const auto filled =
        run({"--reveal", "fill", "filler1099.example.org", "--record", "F1099", "--user", "user1099"}, starved);
    EXPECT_EQ(filled.exitCode, 0) << filled.err;
    EXPECT_EQ(outcome(filled), (Json{{"outcome", "password"}, {"user", "user1099"}, {"password", "pw1099"}}));

    const auto picked =
        run({"--offscreen", "--timeout", "30", "--reveal", "--select", "Mail", "passwords", "x.example"}, starved);
    EXPECT_EQ(picked.exitCode, 0) << picked.err;
    EXPECT_EQ(outcome(picked)["user"], "alice");
}

// keelfill as a user of its own that may have at most so many processes and threads at once (RLIMIT_NPROC, its main
// thread counting as one), a limit the kernel never applies to root. The test, run as root, starts the run as a user
// id that owns no process, hands that user the files the run reads and writes, and copies the program with what it
// finds beside itself to a folder that user can reach, wherever the build is.
class KeelfillUnderAProcessLimit : public Keelfill {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a process limit binds only a user other than root, and only root can start keelfill as "
                            "another user: run this test as root";
        if (!keel::test::haveProgram("setpriv") || !keel::test::haveProgram("prlimit"))
            GTEST_SKIP() << "setpriv and prlimit (util-linux) are needed to start keelfill as another user";
        user = unusedUserId();
        // Where the limit does not bind (a user namespace that maps every id to root, say), nothing here is shown.
        const auto forked = keel::test::runProcess(asUser(1, {"/bin/sh", "-c", "/bin/true; /bin/true"}));
        if (forked.exitCode == 0)
            GTEST_SKIP() << "a user limited to one process could start a second one here: the limit does not bind";
        for (const char* file : {"keelfill", "libVelloranCrypto.so"})
            fs::copy_file(keel::test::binDir() / file, program / file);
        fs::copy(keel::test::binDir() / "share", program / "share", fs::copy_options::recursive);
        // Under LeakSanitizer: its suppressions, where the user can read them, and no summary of what they hid.
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
            leakOptions = lsan;
            if (const auto at = leakOptions.find("suppressions="); at != std::string::npos) {
                const auto from = at + std::string_view("suppressions=").size();
                const auto length = leakOptions.find(':', from) - from;
                fs::copy_file(leakOptions.substr(from, length), program / "lsan.supp");
                leakOptions.replace(from, length, (program / "lsan.supp").string());
            }
            leakOptions += ":print_suppressions=0";
        }
    }

    // keelfill with at most `processes` processes and threads.
    ProcessResult runLimited(int processes, std::vector<std::string> arguments) const {
        for (const auto& folder : {env.container.path(), env.keychainDir.path(), state.path(), program.path()})
            handOver(folder);
        arguments.insert(arguments.begin(), (program / "keelfill").string());
        // The user's home holds the font cache; root's is not theirs.
        std::vector<std::string> environment = {"VELLORAN_STATE_DIR=" + state.path().string(),
                                                "HOME=" + state.path().string()};
        if (!leakOptions.empty())
            environment.push_back("LSAN_OPTIONS=" + leakOptions);
        // LeakSanitizer looks for leaks at exit from a thread of its own, which a process allowed no thread but its
        // main one cannot start: there the sanitizer build leaves leaks to the runs with threads to spare.
        if (processes == 1) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
        }
        return keel::test::runProcess(asUser(processes, std::move(arguments)), {}, environment, 60);
    }

    keel::test::TempDir program;

private:
    // The command that runs `command` as the test's user with at most `processes` processes and threads.
    std::vector<std::string> asUser(int processes, std::vector<std::string> command) const {
        std::vector<std::string> full = {"setpriv",
                                         fmt::format("--reuid={}", user),
                                         fmt::format("--regid={}", user),
                                         "--clear-groups",
                                         "--",
                                         "prlimit",
                                         fmt::format("--nproc={}", processes),
                                         "--"};
        full.insert(full.end(), command.begin(), command.end());
        return full;
    }

    // A user id that owns no running process, counted from the test process's own id so that test processes running
    // side by side never share one: no other process counts against the limit.
    static uid_t unusedUserId() {
        std::set<uid_t> taken;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream status(entry.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("Uid:"))
                    taken.insert(static_cast<uid_t>(std::stoul(line.substr(4))));
        }
        auto id = static_cast<uid_t>(0x50000000u + static_cast<unsigned>(::getpid()));
        while (taken.contains(id))
            ++id;
        return id;
    }

    void handOver(const fs::path& folder) const {
        ASSERT_EQ(::lchown(folder.c_str(), user, user), 0) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }

    uid_t user = 0;
    std::string leakOptions;
};

// Each window kind answers however few threads the process may start: the picker a row is picked in, the passkey
// list, and a form left with Escape after its picture was taken.
TEST_F(KeelfillUnderAProcessLimit, WindowsAnswer) {
    seed();
    const auto picture = state / "registration.png";
    for (const int processes : {1, 2, 3}) {
        SCOPED_TRACE(fmt::format("at most {} processes and threads", processes));
        const auto picked = runLimited(processes, {"--offscreen", "--timeout", "20", "--reveal", "--select", "Mail",
                                                   "passwords", "mail.example.com"});
        ASSERT_EQ(picked.exitCode, 0) << picked.err;
        EXPECT_EQ(outcome(picked), (Json{{"outcome", "password"}, {"user", "alice"}, {"password", "mail-secret"}}));

        const auto signedIn = runLimited(processes, {"--offscreen", "--timeout", "20", "--select", "Shop passkey",
                                                     "passkey-assertion", "--rp", "shop.example.com", "--uv",
                                                     "discouraged", "--client-data-hash", clientDataHash});
        ASSERT_EQ(signedIn.exitCode, 0) << signedIn.err;
        EXPECT_EQ(outcome(signedIn)["credentialID"], base64::encode(passkey->credentialId));

        fs::remove(picture);
        const auto left =
            runLimited(processes, {"--offscreen", "--timeout", "20", "--press", "escape", "--screenshot",
                                   picture.string(), "passkey-registration", "--rp", "shop.example.com", "--user",
                                   "carol", "--user-handle", "Y2Fyb2w", "--client-data-hash", clientDataHash});
        ASSERT_EQ(left.exitCode, 1) << left.err;
        EXPECT_EQ(outcome(left)["code"], 1);
        EXPECT_TRUE(keel::test::readFile(picture).starts_with("\x89PNG\r\n\x1a\n"));
    }
}

// A window no one answers ends with the time-out however few threads the process may start.
TEST_F(KeelfillUnderAProcessLimit, AWindowLeftOpenEndsWithItsTimeout) {
    seed();
    for (const int processes : {1, 2, 3}) {
        SCOPED_TRACE(fmt::format("at most {} processes and threads", processes));
        const auto result = runLimited(processes, {"--offscreen", "--timeout", "2", "passwords", "mail.example.com"});
        ASSERT_EQ(result.exitCode, 3) << result.err;
        EXPECT_EQ(result.out, "{\"outcome\":\"timedOut\"}\n");
    }
}

// The time-out ends the run with its outcome even while the main thread is held in something that does not return.
// Here it waits, for ever, to open a FIFO: before the window shows, the keychain item of the container key; once it
// shows, the file the window's picture is to be written to. Alone in its process, the main thread must end the run
// itself; with threads to spare, whichever thread the time-out reaches does.
TEST_F(KeelfillUnderAProcessLimit, TheTimeoutEndsARunWhoseMainThreadIsHeld) {
    seed();
    const auto fifoInPlaceOf = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    };
    const auto picture = state / "picture.png";
    fifoInPlaceOf(picture);
    const std::vector<std::string> shown = {"--offscreen", "--timeout",       "2", "--screenshot", picture.string(),
                                            "passwords",   "mail.example.com"};
    for (const auto& result : {runLimited(1, shown), run(shown)}) {
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_EQ(result.out, "{\"outcome\":\"timedOut\"}\n");
    }

    for (const auto& item : fs::directory_iterator(env.keychainDir.path()))
        fifoInPlaceOf(item.path());
    const std::vector<std::string> loading = {"--offscreen", "--timeout", "2", "passwords", "mail.example.com"};
    for (const auto& result : {runLimited(1, loading), run(loading)}) {
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_EQ(result.out, "{\"outcome\":\"timedOut\"}\n");
    }
}

TEST_F(Keelfill, EscapeCancelsAsTheUser) {
    seed();
    const auto result = run({"--offscreen", "--timeout", "30", "--press", "escape", "passwords", "mail.example.com"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(outcome(result), (Json{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 1}}));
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
        EXPECT_EQ(outcome(refused), (Json{{"outcome", "timedOut"}}));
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
    EXPECT_EQ(outcome(gated), (Json{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 100}}));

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
        {{"fill", "--record", "M1"}, "fill takes one service"},
        {{"choose", "a.example", "b.example"}, "choose takes one service"},
        {{"fill-request"}, "fill-request needs a kind"},
        {{"choose-request", "token", "a.example"}, "takes password, passkey or one-time-code, not token"},
        {{"choose-request", "passkey", "--rp", "x", "--client-data-hash", clientDataHash}, "--credential-id"},
        {{"fill-request", "passkey", "--rp", "x", "--credential-id", "!!", "--client-data-hash", clientDataHash},
         "--credential-id takes base64url bytes"},
        {{"--type", "Name", "passwords"}, "--type takes FIELD=TEXT"},
        {{"--press", "f1", "passwords"}, "--press takes return, escape"},
        {{"--click"}, "--click needs a value"},
        {{"--screenshot-each", "passwords"}, "goes with --screenshot FILE"},
        {{"passkey-assertion", "--rp", "x", "--client-data-hash", "abcd"}, "64 hexadecimal digits"},
        {{"passkey-assertion", "--rp", "x"}, "--client-data-hash is required"},
        {{"--device-owner", "maybe", "passwords"}, "approve or deny"},
        {{"--timeout", "-1", "passwords"}, "positive number"},
        // Past what a timer can count: the run would end at once, or never.
        {{"--timeout", "2147484", "passwords"}, "at most 2147483"},
        {{"--timeout", "inf", "passwords"}, "at most 2147483"},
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
}

// An action waits for what it needs; when that never comes (here within --timeout), the run ends with 4 and a line
// naming what was missing, never the text that was to be typed.
TEST_F(Keelfill, AnActionThatCannotBeDoneEndsTheRunAndSaysWhy) {
    seed();
    const struct {
        std::vector<std::string> actions;
        const char* says;
    } cases[] = {
        {{"--select", "No such row"}, "keelfill: no row named \"No such row\"\n"},
        {{"--click", "Delete everything"}, "keelfill: no button named \"Delete everything\"\n"},
        // No workspace can take new entries here, so the picker offers none.
        {{"--click", "Add entry"}, "keelfill: no button named \"Add entry\"\n"},
        {{"--workspace", "Acme"}, "keelfill: no workspace named \"Acme\"\n"},
        {{"--type", "Password=SECRET-typed"}, "keelfill: no field labelled \"Password\"\n"},
        // The actions before the one that fails are done.
        {{"--select", "Mail", "--select", "Shop"}, ""},
    };
    for (const auto& c : cases) {
        auto arguments = c.actions;
        arguments.insert(arguments.begin(), {"--offscreen", "--timeout", "2"});
        arguments.insert(arguments.end(), {"passwords", "mail.example.com"});
        const auto result = run(arguments);
        if (!*c.says) { // the first selection completed the request before the second was tried
            EXPECT_EQ(result.exitCode, 0) << result.err;
            continue;
        }
        EXPECT_EQ(result.exitCode, 4) << c.says << result.err;
        EXPECT_EQ(result.err, c.says);
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

// A user can act in a real window; no one can in an off-screen one, so a run that leaves nothing to do there ends
// on its own and says why.
TEST_F(Keelfill, AnOffscreenWindowWithNothingToDoEndsOnItsOwn) {
    seed();
    const auto result = run({"--offscreen", "passwords", "mail.example.com"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_EQ(outcome(result), (Json{{"outcome", "timedOut"}}));
    EXPECT_EQ(result.err, "keelfill: the request did not end within 10 s and no one can act in an off-screen window "
                          "(--timeout SECONDS waits longer)\n");
}

// Each entry point of the controller through its command: the request reaches the entry point (its trace line),
// and the request ends as that entry point ends it, after the user's action in the screen it opened.
TEST_F(Keelfill, EachEntryPointEndsAsItsRequestAsks) {
    const std::string shopPasskey = base64::encode(passkey->credentialId);
    const std::vector<std::string> assertion = {"--rp",      "Shop.Example.com",   "--credential-id",
                                                shopPasskey, "--client-data-hash", clientDataHash,
                                                "--uv",      "discouraged"};
    const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        Json printed; // the members of the outcome that matter
        const char* traced;
    } cases[] = {
        // 2: the window narrowed to the chosen login: Mail is the only row, though the site is the shop's.
        {{"--select", "Mail", "choose", "shop.example.com", "--record", "M1"},
         0,
         {{"outcome", "password"}, {"user", "alice"}, {"password", "mail-secret"}},
         "narrowed interface: recordIdChars=2\n"},
        // 3 without a record identifier: the one record of the host.
        {{"fill", "mail.example.com"},
         0,
         {{"outcome", "password"}, {"user", "alice"}, {"password", "mail-secret"}},
         "silent fill: completing (byId=false)"},
        // 4: a password request fills like 3; a passkey or one-time-code request needs the user.
        {{"fill-request", "password", "shop.example.com", "--record", "S1"},
         0,
         {{"outcome", "password"}, {"user", "carol"}, {"password", "shop-secret"}},
         "silent request: ASPasswordCredentialRequest\n"},
        {with({"fill-request", "passkey"}, assertion),
         1,
         {{"outcome", "cancelled"}, {"code", 100}},
         "silent request: ASPasskeyCredentialRequest\n"},
        {{"fill-request", "one-time-code", "mail.example.com", "--record", "M1"},
         1,
         {{"outcome", "cancelled"}, {"code", 100}},
         "silent request: ASOneTimeCodeCredentialRequest\n"},
        // 5: each kind opens its screen: the narrowed password picker, the passkey picker for the chosen
        // credential, the one-time-code picker.
        {{"--select", "Mail", "choose-request", "password", "shop.example.com", "--record", "M1"},
         0,
         {{"outcome", "password"}, {"user", "alice"}},
         "narrowed interface: recordIdChars=2\n"},
        {with({"--select", "Shop passkey", "choose-request", "passkey"}, assertion),
         0,
         {{"outcome", "passkeyAssertion"}, {"relyingParty", "shop.example.com"}},
         "passkey interface: Shop.Example.com\n"},
        {{"--select", "Mail", "choose-request", "one-time-code", "mail.example.com", "--record", "M1"},
         0,
         {{"outcome", "oneTimeCode"}, {"code", "287082"}},
         "one-time code: completing"},
    };
    for (const auto& c : cases) {
        seed();
        auto arguments = c.arguments;
        arguments.insert(arguments.begin(), {"--offscreen", "--timeout", "30", "--reveal"});
        const auto result = run(arguments);
        SCOPED_TRACE(arguments.back() + " " + arguments[arguments.size() - 2]);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err, "");
        const auto printed = outcome(result);
        for (const auto& [key, value] : c.printed.items())
            EXPECT_EQ(printed[key], value) << key;
        EXPECT_NE(trace().find(c.traced), std::string::npos) << trace();
    }
}

} // namespace
} // namespace keelfill
