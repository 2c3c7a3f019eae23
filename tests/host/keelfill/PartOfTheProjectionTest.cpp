// keelfill when a read of the projection misses part of it, as users' machines meet it: a tree caught between the two
// plain renames that replace it (a container on FUSE or NFS, where keelfill-seed cannot exchange a folder in one step),
// with the run paused there or killed there; a tree, folder or vault file that cannot be opened (left by a run made as
// another user); and too few descriptors. A fill by record id gives the login asked for or is cancelled; a fill of a
// site with two logins is always cancelled; a login found by its id elsewhere still fills; and a picker opened then
// leaves the identities published before as they were. Once the projection reads whole, every login fills from it.

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/source/SeedRace.h"

namespace keelfill {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using keelfill::test::allLogins;
using keelfill::test::c1;
using keelfill::test::c3;
using keelfill::test::caseName;
using keelfill::test::cloudLogins;
using keelfill::test::env;
using keelfill::test::Login;
using keelfill::test::Renames;
using keelfill::test::splitSiteRun;
using keelfill::test::z1;
using keelfill::test::z2;
using keelfill::test::zorvexLogins;

// How a run of keelfill ended: its exit status and the one JSON text it printed (discarded when it printed none).
struct Ended {
    int exitCode = -1;
    Json outcome;
    std::string err;
};

const Json cancelledForThePicker{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 100}};

// What is expected of a fill.
enum class Expect {
    itsLoginOrCancelled, // the login asked for, with its password of one of the runs, or cancelled for the picker
    itsLogin,            // the login asked for, with its password of one of the runs
    cancelled,           // cancelled for the picker
};

// Whether the fill of `login` (by its id, or of its site when it has none) ended as expected; said without the
// password in a failure message.
testing::AssertionResult endedAs(const Ended& ended, const Login& login, Expect expect, const std::set<int>& runs) {
    const bool cancelled = ended.outcome == cancelledForThePicker;
    if (cancelled)
        return expect == Expect::itsLogin ? testing::AssertionFailure() << "it is cancelled"
                                          : testing::AssertionSuccess();
    if (!ended.outcome.is_object() || ended.outcome.value("outcome", "") != "password")
        return testing::AssertionFailure() << "it ends neither filled nor cancelled (exit status " << ended.exitCode
                                           << "): " << ended.outcome.value("outcome", "") << " " << ended.err;
    const auto user = ended.outcome.value("user", "");
    if (user != login.user)
        return testing::AssertionFailure() << "it fills the login of user " << user;
    if (expect == Expect::cancelled)
        return testing::AssertionFailure() << "it fills a login where the site has two";
    for (const int run : runs)
        if (ended.outcome.value("password", "") == login.password + std::to_string(run))
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it fills " << user << " with a password of another run";
}

// Whether the identities published are those of the whole projection: each login's user and each passkey's relying
// party.
testing::AssertionResult publishedWhole(const std::string& published) {
    const auto identities = Json::parse(published, nullptr, false);
    if (!identities.is_object() || !identities.contains("identities") || !identities["identities"].is_array())
        return testing::AssertionFailure() << "no identities were published: " << published;
    std::multiset<std::string> found;
    for (const auto& identity : identities["identities"])
        found.insert(identity.value("kind", "") == "passkey" ? identity.value("relyingPartyIdentifier", "")
                                                             : identity.value("user", ""));
    for (const char* expected : {"cu1", "cu3", "zu1", "zu2", "shared.example", "solo.example"})
        if (!found.contains(expected))
            return testing::AssertionFailure() << "the identities published lack " << expected << ": " << published;
    return testing::AssertionSuccess();
}

// Runs keelfill, as `under` says (a program that starts it: a limit, fewer privileges), with the state folder given
// and the variables ("NAME=value").
class Keelfill {
public:
    explicit Keelfill(std::vector<std::string> under = {}) : under_(std::move(under)) {}

    Ended run(const std::vector<std::string>& arguments) const {
        auto argv = under_;
        argv.push_back((keel::test::binDir() / "keelfill").string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment{"VELLORAN_STATE_DIR=" + state_.path().string()};
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            environment.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
        const auto result = keel::test::runProcess(argv, {}, environment, 120);
        return {result.exitCode, Json::parse(result.out, nullptr, false), result.err};
    }

    // The silent fill of the login by its id (of its site without it).
    Ended fill(const Login& login, bool byId = true) const {
        std::vector<std::string> arguments{"--reveal", "fill", login.site};
        if (byId)
            arguments.insert(arguments.end(), {"--record", login.id});
        return run(arguments);
    }

    // The password picker opened for a site and left by the user: it publishes the identities when it reads the
    // projection whole. What the system's identity store then holds ("" for nothing).
    std::string openPicker() const {
        run({"--offscreen", "--timeout", "60", "--press", "escape", "passwords", "shared.example"});
        return published();
    }
    // The picker opened for the login's site, where the user picks its row.
    Ended pick(const Login& login) const {
        return run({"--offscreen", "--timeout", "60", "--reveal", "--select", login.id, "passwords", login.site});
    }
    std::string published() const {
        std::error_code ec;
        const auto file = state_ / "credential-identities.json";
        return fs::exists(file, ec) ? keel::test::readFile(file) : std::string();
    }

    const fs::path& state() const { return state_.path(); }

private:
    std::vector<std::string> under_;
    keel::test::TempDir state_;
};

// The fills of one moment, made side by side, with a picker beside them when `identities` is given: each login by its
// id, as `each` expects, and the shared site, whose fill is always cancelled, and the site of one login, which fills it
// where `siteOfOne` says so.
void checkFills(const Keelfill& keelfill, const std::string& at, const std::set<int>& runs, Expect each,
                Expect siteOfOne, const std::string* identities = nullptr) {
    std::vector<std::future<Ended>> byId;
    for (const auto& login : allLogins)
        byId.push_back(std::async(std::launch::async, [&] { return keelfill.fill(login); }));
    auto shared = std::async(std::launch::async, [&] { return keelfill.fill(c1, false); });
    auto one = std::async(std::launch::async, [&] { return keelfill.fill(z2, false); });
    std::optional<std::future<std::string>> picker;
    if (identities)
        picker = std::async(std::launch::async, [&] { return keelfill.openPicker(); });
    for (std::size_t i = 0; i < byId.size(); ++i)
        EXPECT_TRUE(endedAs(byId[i].get(), allLogins[i], each, runs)) << at << ", " << allLogins[i].id << " by its id";
    EXPECT_TRUE(endedAs(shared.get(), c1, Expect::cancelled, runs)) << at << ", the site of c1 and z1";
    EXPECT_TRUE(endedAs(one.get(), z2, siteOfOne, runs)) << at << ", the site of z2 alone";
    if (picker) {
        EXPECT_TRUE(picker->get() == *identities) << at << ": a picker opened then changed the published identities";
    }
}

// Each login of the logins given fills by its id, found in a tree read whole.
void checkFillByIdOf(const Keelfill& keelfill, std::span<const Login> logins, const std::string& at, int run) {
    for (const auto& login : logins)
        EXPECT_TRUE(endedAs(keelfill.fill(login), login, Expect::itsLogin, {run}))
            << at << ", " << login.id << " by its id, from the tree read whole";
}

// Every login of run `run` fills, the shared site's fill aside: the projection reads whole.
void checkWhole(const Keelfill& keelfill, const std::string& at, int run) {
    checkFills(keelfill, at, {run}, Expect::itsLogin, Expect::itsLogin);
}

class KeelfillWhileTheProjectionIsReplaced : public test::ContainerRenames {
protected:
    keel::test::ProcessResult seed(int run, const std::vector<std::string>& environment = {}) const {
        return env.seedText(*json::dump(splitSiteRun(run)), renamesGoThere(environment));
    }
};

// A run paused at each step of its commit, then continued; and one killed at that step, then followed by the next run.
// Meanwhile every fill by id gives its own login or is cancelled, the shared site's fill is cancelled, and a picker
// leaves the published identities as they were; where the run stands between the two renames of one password tree,
// the logins of the other tree still fill by their ids. Once a run has finished, every login fills from it.
TEST_P(KeelfillWhileTheProjectionIsReplaced, AFillNeverGivesAnotherLoginAtAnyStepOfACommit) {
    const Keelfill keelfill;
    const keel::test::TempDir inputs;
    int run = 0;
    ASSERT_EQ(seed(run).exitCode, 0);
    const auto identities = keelfill.openPicker();
    ASSERT_TRUE(publishedWhole(identities));
    std::set<std::string> between; // the steps at which a password tree was caught between two renames
    // Under the sanitizers, whose runs take several times as long, the steps around the password trees.
    const std::set<std::string> sanitized{"marked", "retired business-autofill", "placed business-autofill",
                                          "retired zorvex-autofill", "placed"};
    for (const auto& step : test::stepsOfACommit()) {
        if (step == "staged" || step == "key")
            continue; // nothing of the root has moved yet
        if (test::underSanitizers && !sanitized.contains(step))
            continue;
        for (const bool killed : {false, true}) {
            const int earlier = run++;
            const std::string at = fmt::format("{} at {}", killed ? "killed" : "paused", step);
            const auto stopAt = fmt::format("KEELFILL_SEED_{}_AT={}", killed ? "STOP" : "PAUSE", step);
            std::optional<keel::test::BackgroundProcess> paused;
            bool stopped = false;
            if (killed) {
                const auto result = seed(run, {stopAt});
                stopped = result.exitCode == -SIGKILL;
                if (!stopped) {
                    ASSERT_EQ(result.exitCode, 0) << at << ": " << result.err;
                }
            } else {
                keel::test::writeFile(inputs / "run.json", *json::dump(splitSiteRun(run)));
                paused.emplace(env.seedCommand((inputs / "run.json").string()), renamesGoThere({stopAt}));
                stopped = paused->waitUntilStopped();
            }
            if (stopped) {
                checkFills(keelfill, at, {earlier, run}, Expect::itsLoginOrCancelled, Expect::itsLoginOrCancelled,
                           &identities);
                if (step == "retired business-autofill" || step == "retired zorvex-autofill") {
                    between.insert(step);
                    checkFillByIdOf(keelfill, step == "retired business-autofill" ? zorvexLogins : cloudLogins, at,
                                    step == "retired business-autofill" ? earlier : run);
                }
            }
            if (paused) {
                if (stopped)
                    paused->resume();
                const auto result = paused->finish();
                ASSERT_EQ(result.exitCode, 0) << at << ": " << result.err;
            } else if (stopped) {
                const auto next = seed(++run);
                ASSERT_EQ(next.exitCode, 0) << at << ", the next run: " << next.err;
            }
            checkWhole(keelfill, at + ", then the run finished", run);
        }
    }
    if (GetParam() == Renames::withFlags)
        EXPECT_EQ(between, std::set<std::string>{}) << "with the flags, no tree is ever missing";
    else
        EXPECT_EQ(between, (std::set<std::string>{"retired business-autofill", "retired zorvex-autofill"}));
}

INSTANTIATE_TEST_SUITE_P(, KeelfillWhileTheProjectionIsReplaced,
                         testing::Values(Renames::withFlags, Renames::flagsRefusedByAPreloadedLibrary,
                                         Renames::onAFuseMount),
                         caseName);

// keelfill as an ordinary user: where the tests run as root, without the capabilities that let root pass permissions.
std::vector<std::string> asAnOrdinaryUser() {
    if (::geteuid() != 0)
        return {};
    return {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
}

// Part of the projection that exists but cannot be opened (a run made with sudo leaves such folders): a tree, a folder
// in it, or a vault file. The logins found by their ids elsewhere fill; those of the part not read are cancelled, and
// so is every fill of a site, even one whose one login was read, since the part not read may hold another; a picker
// leaves the published identities as they were, also where only passkeys could not be read. Once the part reads again,
// every login fills.
TEST(KeelfillWithPartOfTheProjectionUnreadable, FillsOnlyWhatItFindsByIdAndPublishesNothing) {
    if (::geteuid() == 0 && !keel::test::haveProgram("setpriv"))
        GTEST_SKIP() << "setpriv (util-linux) is needed to run keelfill without root's access to every file";
    const Keelfill keelfill(asAnOrdinaryUser());
    const struct {
        const char* place;
        std::vector<Login> found; // by id, in the rest
    } cases[] = {
        {"business-autofill", {z1, z2}},
        {"business-autofill/user-0", {z1, z2}},
        {"business-autofill/user-0/V1", {c3, z1, z2}},
        {"zorvex-autofill/zu/ZV", {c1, c3}},
        {"zorvex-autofill", {c1, c3}},
        {"business-autofill-passkeys", {c1, c3, z1, z2}},
    };
    int run = 0;
    for (const auto& c : cases) {
        // Under the sanitizers, whose runs take several times as long, one place of each kind.
        if (test::underSanitizers &&
            (c.place == std::string("business-autofill/user-0") || c.place == std::string("zorvex-autofill")))
            continue;
        env.reseed(splitSiteRun(++run));
        const auto identities = keelfill.openPicker();
        ASSERT_TRUE(publishedWhole(identities)) << c.place;
        const auto place = env.root() / c.place;
        struct stat st {};
        ASSERT_EQ(::stat(place.c_str(), &st), 0) << place;
        ASSERT_EQ(::chmod(place.c_str(), 0), 0) << place;

        const std::string at = std::string(c.place) + " unreadable";
        for (const auto& login : allLogins) {
            const bool found = std::any_of(c.found.begin(), c.found.end(),
                                           [&](const Login& l) { return std::string(l.id) == login.id; });
            EXPECT_TRUE(endedAs(keelfill.fill(login), login, found ? Expect::itsLogin : Expect::cancelled, {run}))
                << at << ", " << login.id << " by its id";
        }
        EXPECT_TRUE(endedAs(keelfill.fill(c1, false), c1, Expect::cancelled, {run})) << at << ", the shared site";
        // The passwords read whole where only a passkey tree is unreadable: the site of one login fills.
        const bool passwordsWhole = c.found.size() == std::size(allLogins);
        EXPECT_TRUE(endedAs(keelfill.fill(z2, false), z2, passwordsWhole ? Expect::itsLogin : Expect::cancelled, {run}))
            << at << ", the site of z2";
        // The picker lists what was read.
        EXPECT_TRUE(endedAs(keelfill.pick(c.found.back()), c.found.back(), Expect::itsLogin, {run}))
            << at << ", " << c.found.back().id << " picked";
        EXPECT_TRUE(keelfill.published() == identities) << at << ": a picker changed the published identities";
        EXPECT_NE(keel::test::readFile(env.root() / "extension.log").find("part of the"), std::string::npos)
            << at << ": no trace says why";

        ::chmod(place.c_str(), st.st_mode & 07777);
        checkWhole(keelfill, std::string(c.place) + " readable again", run);
    }
}

// keelfill with few descriptors, where opening a vault folder or file, or listing one, fails: every fill by id gives
// its own login or is cancelled, a site with two logins is never filled with one, and no picker drops identities.
TEST(KeelfillWithFewDescriptors, NoFillGivesAnotherLoginAndNoPickerDropsIdentities) {
    if (!keel::test::haveProgram("prlimit"))
        GTEST_SKIP() << "prlimit (util-linux) is needed to limit keelfill's descriptors";
    env.reseed(splitSiteRun(1));
    const Keelfill whole;
    const auto identities = whole.openPicker();
    ASSERT_TRUE(publishedWhole(identities));
    int ended = 0; // fills that ended filled or cancelled, rather than failing to start
    // Under the sanitizers, whose runs take several times as long, every other limit.
    for (int limit = 5; limit <= 24; limit += test::underSanitizers ? 2 : 1) {
        const std::string at = fmt::format("at most {} descriptors", limit);
        const Keelfill limited({"prlimit", fmt::format("--nofile={}:{}", limit, limit), "--"});
        keel::test::writeFile(limited.state() / "credential-identities.json", identities);
        // A run that could not even start says nothing of the fill.
        const auto check = [&](const Ended& filled, const Login& login, Expect expect, const std::string& what) {
            if (!filled.outcome.is_object() && filled.exitCode != 0)
                return;
            ++ended;
            EXPECT_TRUE(endedAs(filled, login, expect, {1})) << at << ", " << what;
        };
        for (const auto& login : allLogins)
            check(limited.fill(login), login, Expect::itsLoginOrCancelled, std::string(login.id) + " by its id");
        check(limited.fill(c1, false), c1, Expect::cancelled, "the shared site");
        check(limited.fill(z2, false), z2, Expect::itsLoginOrCancelled, "the site of z2");
        EXPECT_TRUE(limited.openPicker() == identities) << at << ": a picker changed the published identities";
    }
    EXPECT_GT(ended, 0) << "keelfill never got as far as a fill";
    checkWhole(whole, "with descriptors enough", 1);
}

} // namespace
} // namespace keelfill
