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

#include "tests/host/keelfill/KeelfillRuns.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/source/SeedRace.h"

namespace keelfill {
namespace {

namespace fs = std::filesystem;
using keelfill::test::allLogins;
using keelfill::test::asAnOrdinaryUser;
using keelfill::test::c1;
using keelfill::test::c3;
using keelfill::test::caseName;
using keelfill::test::checkFillByIdOf;
using keelfill::test::checkFills;
using keelfill::test::checkWhole;
using keelfill::test::cloudLogins;
using keelfill::test::Ended;
using keelfill::test::endedAs;
using keelfill::test::env;
using keelfill::test::Expect;
using keelfill::test::Keelfill;
using keelfill::test::Login;
using keelfill::test::publishedWhole;
using keelfill::test::Renames;
using keelfill::test::splitSiteRun;
using keelfill::test::z1;
using keelfill::test::z2;
using keelfill::test::zorvexLogins;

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
