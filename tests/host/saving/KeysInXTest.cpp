// Keys held and pressed at a real keyboard. keelfill runs in a real X server (Xvfb with a window manager) and the keys
// go through the server (xdotool), so that a held key repeats as the server repeats it, with busy processes beside
// the program: Qt then delivers most repeats as a release and a press of one time that it leaves unmarked. A press
// that acts (Space on a button or a row, Return) acts once and its repeats never type into the field it opened; a
// separate press always acts, even when the release before it was swallowed by the warning that came up, or went to
// another program; a key pressed in an open pop-up list is the list's alone.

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

#include <QColor>
#include <QImage>
#include <QRect>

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
        for (const char* program : {"Xvfb", "openbox", "xdotool", "xset", "xev"})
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
    std::vector<std::string> windows() const { return search({"--class", "keelfill"}); }
    // The visible windows that match the search terms of xdotool.
    std::vector<std::string> search(std::vector<std::string> terms) const {
        terms.insert(terms.begin(), {"search", "--onlyvisible"});
        std::vector<std::string> found;
        std::istringstream lines(xdotool(terms).out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                found.push_back(line);
        return found;
    }
    // Gives the window the keyboard, as a click on it would, once the window manager has done so.
    void activate(const std::string& window) const {
        EXPECT_EQ(xdotool({"windowactivate", "--sync", window}).exitCode, 0);
    }
    // A click at a point of the window.
    void click(const std::string& window, QPoint at) const {
        EXPECT_EQ(xdotool({"mousemove", "--window", window, "--sync", std::to_string(at.x()), std::to_string(at.y()),
                           "click", "1"})
                      .exitCode,
                  0);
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

// Another program with a window of its own on the server (xev), which the keyboard can go to.
class OtherProgram {
public:
    explicit OtherProgram(const XServer& x)
        : x_(x), process_(std::vector<std::string>{"xev", "-name", "other-program"}, x.environment()) {
        XServer::waitFor([&] { return !x_.search({"--name", "other-program"}).empty() || process_.ended(); });
        const auto found = x_.search({"--name", "other-program"});
        EXPECT_FALSE(found.empty()) << "xev's window never showed: " << process_.err();
        if (!found.empty())
            window_ = found.front();
    }
    // The key goes down in `window` and repeats there; the keyboard then goes to the other program, where the key
    // comes up, and back to `window`.
    void takeTheRelease(const std::string& key, const std::string& window) const {
        EXPECT_EQ(x_.xdotool({"keydown", key}).exitCode, 0);
        std::this_thread::sleep_for(1s);
        x_.activate(window_);
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(x_.xdotool({"keyup", key}).exitCode, 0);
        std::this_thread::sleep_for(300ms);
        x_.activate(window);
        std::this_thread::sleep_for(300ms);
    }

private:
    const XServer& x_;
    BackgroundProcess process_;
    std::string window_;
};

// Where in a picture of a window its focused text field is: Qt draws the field with the keyboard with a frame of
// the accent colour, whose top and bottom are the picture's only long runs of one coloured (not grey) pixel.
std::optional<QRect> focusedField(const std::filesystem::path& picture) {
    const QImage image(QString::fromStdString(picture.string()));
    std::optional<QRect> frame;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        QRgb previous = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const bool coloured = pixel.saturation() > 60 && pixel.value() < 230;
            run = coloured && (run == 0 || pixel.rgb() == previous) ? run + 1 : (coloured ? 1 : 0);
            previous = pixel.rgb();
            if (run == 150) {
                const QRect row(x - run + 1, y, run, 1);
                frame = frame ? frame->united(row) : row;
            }
            if (run >= 150 && frame)
                frame->setRight(std::max(frame->right(), x));
        }
    }
    return frame;
}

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
    std::unique_ptr<BackgroundProcess> startPicker(std::vector<std::string> actions = {}, bool pictureEach = false) {
        actions.insert(actions.end(), {"passwords", "mail.example.com"});
        return start(actions, pictureEach);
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
    // the arguments are done (the picture it takes after the last one is there). With `pictureEach`, it takes one
    // when the window shows and one after each action: picture(n) is the one after the n-th.
    std::unique_ptr<BackgroundProcess> start(std::vector<std::string> arguments, bool pictureEach = false) {
        std::size_t actions = 0;
        for (const auto& argument : arguments)
            if (argument == "--press" || argument == "--click" || argument == "--workspace" || argument == "--type" ||
                argument == "--select")
                ++actions;
        const auto ready = pictureEach ? picture(actions) : state / "ready.png";
        std::filesystem::remove(ready);
        arguments.insert(arguments.begin(), {(keel::test::binDir() / "keelfill").string(), "--reveal", "--timeout",
                                             "60", "--screenshot", (state / "ready.png").string()});
        if (pictureEach)
            arguments.insert(arguments.begin() + 1, "--screenshot-each");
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

    std::filesystem::path picture(std::size_t afterAction) const {
        return state / ("ready-" + std::to_string(afterAction) + ".png");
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
    auto arguments = passkeyRegistration();
    arguments.insert(arguments.begin(), {"--press", "tab", "--press", "tab"});
    auto keelfill = start(arguments);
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

// The workspaces and their logins, with a second vault in Acme, "Finance", which has folders.
json::Value withFinanceVault(json::Value projection) {
    projection["spaces"]["business"][0]["vaults"].push_back(
        {{"id", "VF"},
         {"name", "Finance"},
         {"canAdd", true},
         {"isHighSecurity", false},
         {"folders", {{{"id", "F1"}, {"name", "Banks"}, {"path", "Banks"}}}}});
    return projection;
}

// A key pressed in an open pop-up list is the list's alone: Return, short or held, chooses the highlighted row and
// Escape closes the list keeping the row chosen before; neither saves nor leaves the form. The next Return, the list
// closed, saves once what was typed, into the row chosen.
TEST_F(KeysInX, AKeyPressedInAnOpenPopUpListIsTheListsAlone) {
    test::env.reseed(withFinanceVault(seededProjection("old-pw")));
    const auto acceptsAll = [] {
        auto cloud = acmeSaves;
        cloud["pathPrefix"] = "/api/vaults/";
        cloud["status"] = 201;
        auto home = homeSaves;
        home["status"] = 201;
        return json::Value::array({cloud, home});
    };
    const struct {
        const char* name;
        std::vector<std::string> arguments; // the form, the keyboard in its last field typed into
        int backTabs;                       // from there to the pop-up
        const char* move;                   // from the row chosen to another
        std::string chosenPath;             // where the save goes with that row chosen
        std::string earlierPath;            // and with the row chosen before
        std::string chosenFolder;
    } popUps[] = {
        {"the vault of a new login",
         {"--click", "Add entry", "--workspace", "Acme", "--type", "Password=pw1", "passwords", "mail.example.com"},
         3,
         "Up",
         "/api/vaults/VF/entries/",
         "/api/vaults/V1/entries/",
         ""},
        {"the folder of a new login",
         {"--click", "Add entry", "--workspace", "Acme", "--type", "Vault=Finance", "--type", "Password=pw1",
          "passwords", "mail.example.com"},
         3,
         "Down",
         "/api/vaults/VF/entries/",
         "/api/vaults/VF/entries/",
         "F1"},
        {"the workspace of a new passkey", passkeyRegistration(), 2, "Down", "/z/vaults/ZV/entries",
         "/api/vaults/V1/entries/", ""},
    };
    const struct {
        const char* name;
        const char* key;
        std::chrono::milliseconds held;
    } presses[] = {{"Return", "Return", 120ms}, {"Return held", "Return", 1500ms}, {"Escape", "Escape", 120ms}};
    for (const auto& popUp : popUps)
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(popUp.name) + ", " + press.name);
            server.setRules(acceptsAll());
            server.clearRequests();
            std::filesystem::remove(test::env.root().parent_path() /
                                    "user-defaults.json"); // the vault a save remembered
            auto keelfill = start(popUp.arguments);
            x.keys(std::vector<std::string>(static_cast<std::size_t>(popUp.backTabs), "shift+Tab"));
            x.keys({"space", popUp.move}); // the list opens, and another row is highlighted
            x.hold(press.key, press.held);
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(server.requests().empty()) << "the press saved";
            if (keelfill->ended()) {
                ADD_FAILURE() << "the press ended the request";
                continue;
            }
            EXPECT_EQ(x.windows().size(), 1u);

            x.keys({"Return"});
            const auto result = keelfill->finish();
            const auto requests = server.requests();
            if (result.exitCode != 0 || requests.size() != 1) {
                ADD_FAILURE() << "exit " << result.exitCode << ", " << requests.size() << " saves: " << result.err;
                continue;
            }
            const bool chose = std::string(press.key) == "Return";
            EXPECT_TRUE(requests.front().path.starts_with(chose ? popUp.chosenPath : popUp.earlierPath))
                << requests.front().path;
            if (popUp.arguments.front() == "passkey-registration") {
                EXPECT_EQ(outcome(result).value("outcome", ""), "passkeyRegistration");
            } else {
                expectFilled(result, "pw1");
                // The metadata holds the entry's keys: only the folder is shown.
                EXPECT_EQ(requests.front().json()["metadata"].value("parentId", ""), chose ? popUp.chosenFolder : "");
            }
        }
}

// The first press of a key after the keyboard came back from another program is a new press, whatever Qt marks:
// Qt's X11 layer marks it as a repeat when the key's last release went to the other program after a repeat. Space
// held in the username or on the eye, released in the other program; back in keelfill, a click at the end of the
// password ("pw"), Space, "1", Return: the blank is there.
TEST_F(KeysInX, TheFirstBlankAfterTheKeyboardCameBackFromAnotherProgramIsTyped) {
    server.answer("POST", "/z/vaults/ZV/entries", 201);
    OtherProgram other(x);
    const struct {
        const char* name;
        std::vector<std::string> after; // the actions after "pw" is typed, from the password
        const char* rate;               // of the server's repeats: the delay, and how many a second
    } holds[] = {{"Space held in the username", {"--type", "Username=cu"}, "660 25"},
                 {"Space held in the username, fast repeats", {"--type", "Username=cu"}, "150 100"},
                 {"Space held on the eye", {"--press", "tab"}, "660 25"}};
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.name);
        ASSERT_EQ(x.run({"sh", "-c", std::string("xset r on; xset r rate ") + hold.rate}).exitCode, 0);
        server.clearRequests();
        std::vector<std::string> actions{"--click", "Add entry", "--workspace", "Home", "--type", "Password=pw"};
        actions.insert(actions.end(), hold.after.begin(), hold.after.end());
        auto keelfill = startPicker(actions, true);
        const auto password = focusedField(picture(3)); // after the password was typed
        ASSERT_TRUE(password) << "no field with the keyboard in the picture";
        const auto window = x.windows().front();
        other.takeTheRelease("space", window);
        // The server repeats no more keys: a press that xdotool, held up on a busy machine, releases late would repeat
        // within the 150 ms of the fast rate and type blanks of its own.
        ASSERT_EQ(x.run({"xset", "r", "off"}).exitCode, 0);
        x.click(window, {password->right() - 6, password->center().y()});
        std::this_thread::sleep_for(300ms);
        x.keys({"space"});
        x.type("1");
        x.keys({"Return"});
        const auto result = keelfill->finish();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        expectFilled(result, "pw 1");
    }
}

// A key held where it acts, released in another program; back in keelfill, one press of it acts again. Return held
// on "Add entry" opens the chooser, and the next Return picks its first workspace: the form opens, and what is typed
// there is saved. Escape held in the form goes back to the list, and the next Escape cancels the request.
TEST_F(KeysInX, AKeyReleasedInAnotherProgramActsAgainAtItsNextPress) {
    OtherProgram other(x);
    auto accepted = acmeSaves;
    accepted["status"] = 201;
    server.setRules(json::Value::array({accepted}));
    {
        SCOPED_TRACE("Return held on Add entry");
        auto keelfill = startPicker({"--press", "tab", "--press", "tab"}); // from the search field past the list
        other.takeTheRelease("Return", x.windows().front());
        x.keys({"Return"});
        std::this_thread::sleep_for(500ms);
        x.type("pw1");
        x.keys({"Return"});
        const auto result = keelfill->finish();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        expectFilled(result, "pw1");
        EXPECT_EQ(server.requests().size(), 1u);
    }
    {
        SCOPED_TRACE("Escape held in the form");
        server.clearRequests();
        auto keelfill = startHomeForm();
        other.takeTheRelease("Escape", x.windows().front());
        x.keys({"Escape"});
        const auto result = keelfill->finish();
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(outcome(result).value("outcome", ""), "cancelled");
        EXPECT_TRUE(server.requests().empty());
    }
}
} // namespace
} // namespace keelfill
