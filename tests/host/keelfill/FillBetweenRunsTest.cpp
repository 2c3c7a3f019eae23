// keelfill's silent fills while the containing application's stand-in replaces the projection between keelfill's
// opens of vault files: a preloaded library runs it before chosen opens of the cloud tree's files, on the file system
// of the temp folders and on tmpfs. Each fill gives the login asked for, with its password of one run, or is
// cancelled; it never gives another login.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/source/SeedRace.h"

namespace keelfill {
namespace {

using Json = nlohmann::json;
using keelfill::test::env;

// Whether the outcome is a cancellation that asks for the picker, or the login of `user` filled with one of the
// passwords `prefix` + run; said without the password in a failure message.
testing::AssertionResult ownPasswordOrCancelled(const Json& outcome, const char* user, const char* prefix) {
    if (outcome == Json{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 100}})
        return testing::AssertionSuccess();
    if (!outcome.is_object() || outcome.value("outcome", "") != "password")
        return testing::AssertionFailure() << "it ends neither filled nor cancelled: " << outcome.value("outcome", "");
    const auto filledUser = outcome.value("user", "");
    if (!user || filledUser != user)
        return testing::AssertionFailure() << "it fills the login of user " << filledUser;
    for (int run = 0; run <= 8; ++run)
        if (outcome.value("password", "") == fmt::format("{}{}", prefix, run))
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it fills " << user << " with a password of no run";
}

class KeelfillBetweenRuns : public testing::TestWithParam<bool> {}; // on tmpfs

TEST_P(KeelfillBetweenRuns, AFillGivesTheLoginAskedForWithItsPasswordOfOneRunOrIsCancelled) {
    std::optional<keel::test::TempDir> container;
    if (GetParam()) {
        const auto tmpfs = test::tmpfsFolder();
        if (!tmpfs)
            GTEST_SKIP() << "/dev/shm is no tmpfs this test can write to";
        container.emplace(*tmpfs);
    } else {
        container.emplace();
    }
    const keel::test::TempDir inputs;
    const keel::test::TempDir state;

    const struct {
        const char* what;
        const char* at; // the opens of the cloud tree's vault files that a run comes before
    } schedules[] = {
        {"2 runs within one read of the cloud tree", "1,2"},
        {"4 runs, one within each read of the cloud tree", "1,3,5,7"},
    };
    const struct {
        const char* what;
        std::vector<std::string> request;
        const char* user;           // of the login asked for; none where no fill is right
        const char* passwordPrefix; // its password in each run, before the run's number
    } fills[] = {
        {"c1 by its record id", {"fill", "shared.example", "--record", "c1", "--user", "cu1"}, "cu1", "c1-pw-"},
        {"c2 by its record id, its password held by the server",
         {"fill", "held.example", "--record", "c2"},
         nullptr,
         nullptr},
        {"the site whose logins are c1 and z1", {"fill", "shared.example"}, nullptr, nullptr},
    };
    for (const auto& schedule : schedules)
        for (const auto& fill : fills) {
            const std::string at = fmt::format("{}, a fill of {}", schedule.what, fill.what);
            const auto seeded =
                keel::test::runProcess(env.seedCommand("-", container->path()), *json::dump(test::twoWorkspaceRun(0)));
            ASSERT_EQ(seeded.exitCode, 0) << seeded.err;

            auto environment =
                test::runsBetweenOpens(inputs.path(), container->path(), "business-autofill", schedule.at);
            environment.insert(environment.end(), {std::string("LD_PRELOAD=") + KEEL_SEED_BETWEEN_OPENS,
                                                   "VELLORAN_APP_GROUP_DIR=" + container->path().string(),
                                                   "VELLORAN_STATE_DIR=" + state.path().string()});
            std::vector<std::string> command{(keel::test::binDir() / "keelfill").string(), "--reveal"};
            command.insert(command.end(), fill.request.begin(), fill.request.end());
            const auto result = keel::test::runProcess(command, {}, environment, 120);

            EXPECT_EQ(result.err.find("did not succeed"), std::string::npos) << at << ": " << result.err;
            EXPECT_GT(test::cloudTreeRun(container->path()), 0) << at << ": no run came between the opens";
            EXPECT_TRUE(ownPasswordOrCancelled(Json::parse(result.out, nullptr, false), fill.user, fill.passwordPrefix))
                << at;
        }
}

INSTANTIATE_TEST_SUITE_P(, KeelfillBetweenRuns, testing::Bool(),
                         [](const auto& place) { return place.param ? "OnTmpfs" : "InTheTempFolders"; });

} // namespace
} // namespace keelfill
