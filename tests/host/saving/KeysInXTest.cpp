// Keys held and pressed at a real keyboard. keelfill runs in a real X server (Xvfb with a window manager) and the keys
// go through the server (xdotool), so that a held key repeats as the server repeats it, with busy processes beside
// the program: Qt then delivers most repeats as a release and a press of one time that it leaves unmarked. A press
// that acts (Space on a button or a row, Return) acts once and its repeats never type into the field it opened; a
// separate press always acts, even when the release before it was swallowed by the warning that came up.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/saving/SavingFixture.h"

namespace keelfill {
namespace {

using keel::test::BackgroundProcess;
using keel::test::ProcessResult;
using namespace std::chrono_literals;

// An X server of the test's own, with a window manager, or the reason there is none.
class XServer {
public:
    XServer() {
        for (const char* program : {"Xvfb", "openbox", "xdotool", "xset"})
            if (!keel::test::haveProgram(program)) {
                unavailable_ = std::string(program) + " is not installed (scripts/setup installs it)";
                return;
            }
        // The server picks a free display and writes its number to the file.
        const auto number = dir_ / "display";
        server_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
            "sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>\"$0\"", number.string()});
        std::string text;
        const auto written = [&] {
            return std::filesystem::exists(number) && (text = keel::test::readFile(number)).ends_with("\n");
        };
        if (!waitFor([&] { return written() || server_->ended(); }) || !text.ends_with("\n")) {
            unavailable_ = "Xvfb did not start: " + server_->err();
            return;
        }
        display_ = ":" + text.substr(0, text.size() - 1);
        const auto ready = dir_ / "ready";
        manager_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"openbox", "--startup", "touch " + ready.string()}, environment());
        if (!waitFor([&] { return std::filesystem::exists(ready) || manager_->ended(); }) ||
            !std::filesystem::exists(ready)) {
            unavailable_ = "the window manager did not start: " + manager_->err();
            return;
        }
        // The server's own repeat, as it is by default: after 660 ms, 25 a second.
        const auto rate = run({"xset", "r", "rate", "660", "25"});
        if (rate.exitCode != 0)
            unavailable_ = "xset failed: " + rate.err;
    }

    // The server is ended as it should be, so that it removes its lock and its socket.
    ~XServer() {
        manager_.reset();
        if (!server_ || display_.empty())
            return;
        std::string lock;
        if (const auto file = "/tmp/.X" + display_.substr(1) + "-lock"; std::filesystem::exists(file))
            lock = keel::test::readFile(file);
        if (int pid = std::atoi(lock.c_str()); pid > 0 && ::kill(pid, SIGTERM) == 0)
            server_->finish();
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::optional<std::string>& unavailable() const { return unavailable_; }
    // The variables a program needs to show its windows on this server.
    std::vector<std::string> environment() const { return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"}; }

    ProcessResult run(std::vector<std::string> argv) const { return keel::test::runProcess(argv, {}, environment()); }
    ProcessResult xdotool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "xdotool");
        return run(arguments);
    }

    // The key goes down, stays down (the server repeats it) for `held`, and comes up.
    void hold(const std::string& key, std::chrono::milliseconds held) const {
        EXPECT_EQ(xdotool({"keydown", key}).exitCode, 0);
        std::this_thread::sleep_for(held);
        EXPECT_EQ(xdotool({"keyup", key}).exitCode, 0);
    }
    // Keys pressed and released one after the other, as a person types them.
    void keys(const std::vector<std::string>& names) const {
        std::vector<std::string> arguments{"key", "--delay", "120"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        EXPECT_EQ(xdotool(arguments).exitCode, 0);
    }
    void type(const std::string& text) const { EXPECT_EQ(xdotool({"type", "--delay", "120", text}).exitCode, 0); }

    // The visible windows of keelfill.
    std::vector<std::string> windows() const {
        std::vector<std::string> found;
        std::istringstream lines(xdotool({"search", "--onlyvisible", "--class", "keelfill"}).out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                found.push_back(line);
        return found;
    }
    // Waits until `count` windows of keelfill show, one of them with the keyboard; false when that never comes.
    bool waitForWindows(std::size_t count) const {
        return waitFor([&] {
            const auto shown = windows();
            std::string focus = xdotool({"getwindowfocus"}).out;
            if (focus.ends_with("\n"))
                focus.pop_back();
            return shown.size() == count && std::find(shown.begin(), shown.end(), focus) != shown.end();
        });
    }

    static bool waitFor(const std::function<bool()>& condition, std::chrono::seconds bound = 30s) {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    keel::test::TempDir dir_;
    std::unique_ptr<BackgroundProcess> server_;
    std::unique_ptr<BackgroundProcess> manager_;
    std::string display_;
    std::optional<std::string> unavailable_;
};

// Processes that keep the processors busy while they live, and stop by themselves once this process has ended,
// however it ended.
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i)
            busy_.push_back(std::make_unique<BackgroundProcess>(
                std::vector<std::string>{"sh", "-c", "while kill -0 $PPID 2>/dev/null; do :; done"}));
    }

private:
    std::vector<std::unique_ptr<BackgroundProcess>> busy_;
};

class KeysInX : public test::KeelfillSaving {
protected:
    void SetUp() override {
        KeelfillSaving::SetUp();
        test::env.reseed(seededProjection("old-pw")); // a login for mail.example.com in each workspace's tree
        if (x.unavailable())
            GTEST_SKIP() << "no X server for this test: " << *x.unavailable();
        busy.emplace(4);
    }

    // keelfill's picker for mail.example.com (it lists the login of the cloud tree), once it has done the actions
    // given: keelfill's own, each done as soon as what it needs is on screen, so that the keys sent through the X
    // server after them meet the screen they are meant for.
    std::unique_ptr<BackgroundProcess> startPicker(std::vector<std::string> actions = {}) {
        actions.insert(actions.end(), {"passwords", "mail.example.com"});
        return start(actions);
    }
    // The form of a new login for Home, the chooser's second workspace, with "pw1" typed into its password.
    std::unique_ptr<BackgroundProcess> startHomeForm() {
        return startPicker({"--click", "Add entry", "--workspace", "Home", "--type", "Password=pw1"});
    }

    // The warning of a refused save comes up; Escape dismisses it, and Return saves again.
    void dismissTheWarningAndSaveAgain() const {
        ASSERT_TRUE(x.waitForWindows(2)) << "no warning came up";
        x.keys({"Escape"});
        ASSERT_TRUE(x.waitForWindows(1)) << "the warning stayed";
        x.keys({"Return"});
    }

    // keelfill with its window on the X server, once the window shows with the keyboard in it and the actions among
    // the arguments are done (the picture it takes after the last one is there).
    std::unique_ptr<BackgroundProcess> start(std::vector<std::string> arguments) {
        const auto ready = state / "ready.png";
        std::filesystem::remove(ready);
        arguments.insert(arguments.begin(), {(keel::test::binDir() / "keelfill").string(), "--reveal", "--timeout",
                                             "60", "--screenshot", ready.string()});
        auto environment = x.environment();
        environment.push_back("VELLORAN_STATE_DIR=" + state.path().string());
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            environment.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
        auto process = std::make_unique<BackgroundProcess>(arguments, environment);
        EXPECT_TRUE(XServer::waitFor([&] { return std::filesystem::exists(ready) || process->ended(); }) &&
                    x.waitForWindows(1))
            << "keelfill's window never showed ready: " << process->err();
        return process;
    }

    // The request ended with the password filled; a failure tells how much longer the filled one was, not what it
    // was.
    static void expectFilled(const ProcessResult& result, const std::string& typed) {
        const auto filled = outcome(result).value("password", "");
        EXPECT_TRUE(filled == typed) << "filled " << filled.size() << " characters, typed " << typed.size();
    }

    // The bodies of the saves the server received, as JSON.
    std::vector<json::Value> saves() const {
        std::vector<json::Value> bodies;
        for (const auto& request : server.requests())
            bodies.push_back(request.json());
        return bodies;
    }

    XServer x;
    std::optional<BusyProcesses> busy;
};

// The rules of a server that refuses the first save that matches, after `delay` seconds, and takes the next.
json::Value refusesOnce(const json::Value& match, double delay) {
    auto refusal = match;
    refusal.update({{"status", 500}, {"times", 1}, {"delay", delay}});
    auto taken = match;
    taken["status"] = 201;
    return json::Value::array({refusal, taken});
}

const json::Value homeSaves{{"method", "POST"}, {"path", "/z/vaults/ZV/entries"}};
const json::Value acmeSaves{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}};

// Space held on the chooser's first workspace: the row opens the form with the keyboard in the password, and the
// rest of the held Space types nothing there.
TEST_F(KeysInX, SpaceHeldOnAChooserRowTypesNothingIntoTheFormItOpens) {
    auto accepted = acmeSaves;
    accepted["status"] = 201;
    server.setRules(json::Value::array({accepted}));
    auto keelfill = startPicker({"--click", "Add entry"}); // the chooser, the keyboard on its first row
    x.hold("space", 1500ms);
    x.type("pw1");
    x.keys({"Return"});
    const auto result = keelfill->finish();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectFilled(result, "pw1");
    EXPECT_EQ(server.requests().size(), 1u);
}

// Space held on "Add entry" opens the chooser and picks none of its workspaces: Down and Return then pick the second.
TEST_F(KeysInX, SpaceHeldOnAddEntryOpensTheChooserAndPicksNothing) {
    server.answer("POST", "/z/vaults/ZV/entries", 201);
    auto keelfill = startPicker({"--press", "tab", "--press", "tab"}); // from the search field past the list
    x.hold("space", 1500ms);
    x.keys({"Down", "Return"});
    std::this_thread::sleep_for(500ms);
    x.type("pw1");
    x.keys({"Return"});
    const auto result = keelfill->finish();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectFilled(result, "pw1");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/z/vaults/ZV/entries");
}

// Space held on the save button while a slow server refuses the save: the button hands the keyboard to the first
// field, and the rest of the held Space types nothing there. After the warning, the save again sends what was typed.
TEST_F(KeysInX, SpaceHeldOnTheSaveButtonTypesNothingIntoTheFieldThatGetsTheKeyboard) {
    server.setRules(refusesOnce(homeSaves, 0.8));
    // From the password: the eye, Generate, the toggle, Cancel, "Save & fill".
    auto keelfill = startPicker({"--click", "Add entry", "--workspace", "Home", "--type", "Password=pw1", "--press",
                                 "tab", "--press", "tab", "--press", "tab", "--press", "tab", "--press", "tab"});
    x.hold("space", 1500ms);
    ASSERT_NO_FATAL_FAILURE(dismissTheWarningAndSaveAgain());
    const auto result = keelfill->finish();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectFilled(result, "pw1");
    const auto bodies = saves();
    ASSERT_EQ(bodies.size(), 2u);
    for (const auto& body : bodies) {
        const auto connection = json::parse(body["data"].get<std::string>());
        ASSERT_TRUE(connection);
        EXPECT_EQ((*connection)["Name"], "Example");
        EXPECT_TRUE((*connection)["Web"]["Password"] == "pw1") << "the password sent is not the one typed";
    }
}

// The same in the new-passkey form: the passkey's name collects no blanks.
TEST_F(KeysInX, SpaceHeldOnSavePasskeyTypesNothingIntoTheName) {
    server.setRules(refusesOnce(acmeSaves, 0.8));
    // From the name: Cancel, "Save passkey".
    auto keelfill = start({"--press", "tab", "--press", "tab", "passkey-registration", "--rp", "shop.example.com",
                           "--user", "carol", "--user-handle", "Y2Fyb2w", "--client-data-hash", std::string(64, 'a')});
    x.hold("space", 1500ms);
    ASSERT_NO_FATAL_FAILURE(dismissTheWarningAndSaveAgain());
    const auto result = keelfill->finish();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto bodies = saves();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["metadata"]["name"], bodies[0]["metadata"]["name"]);
    // The metadata holds the entry's keys: only the name is shown.
    EXPECT_EQ(bodies[0]["metadata"]["name"].get<std::string>().find(' '), std::string::npos)
        << bodies[0]["metadata"]["name"];
}

// A held Space in a field types its repeats there, as ever.
TEST_F(KeysInX, SpaceHeldInAFieldStillTypesItsRepeats) {
    server.answer("POST", "/z/vaults/ZV/entries", 201);
    auto keelfill = startPicker({"--click", "Add entry", "--workspace", "Home", "--type", "Password=pw"});
    x.hold("space", 1000ms);
    x.type("1");
    x.keys({"Return"});
    const auto result = keelfill->finish();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto password = outcome(result).value("password", "");
    EXPECT_TRUE(password.starts_with("pw  ") && password.ends_with(" 1")) << password.size() << " characters";
}

// Return pressed briefly saves into a refusing server; the warning comes up while the key goes up, so that its
// release may reach only the form the warning blocks (a few rounds: it does in some). The next Return, a separate
// press, dismisses the warning, and the one after that saves again.
TEST_F(KeysInX, ASeparateReturnAlwaysActsThoughTheReleaseBeforeItWasSwallowed) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The server counts what each rule answered: each round's rules are rules of their own.
        auto saves = homeSaves;
        saves["round"] = round;
        server.setRules(refusesOnce(saves, 0));
        server.clearRequests();
        auto keelfill = startHomeForm();
        x.hold("Return", 120ms);
        ASSERT_TRUE(x.waitForWindows(2)) << "no warning came up";
        std::this_thread::sleep_for(1s);
        x.hold("Return", 120ms);
        EXPECT_TRUE(x.waitForWindows(1)) << "the warning stayed";
        std::this_thread::sleep_for(300ms);
        x.hold("Return", 120ms);
        const auto result = keelfill->finish();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        expectFilled(result, "pw1");
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

} // namespace
} // namespace keelfill
