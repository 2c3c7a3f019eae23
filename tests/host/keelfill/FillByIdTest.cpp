// keelfill filling an identity by its record id where two records share that id and a read misses part of the
// projection: the first record with the id may be in the part missed, so the record found is filled only when it is the
// login the identity names, as a whole read would fill it. Another login with that id, in the other tree or in another
// vault file of the same tree, is never given; with the other one's part unreadable instead, the identity still fills.

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/host/keelfill/KeelfillRuns.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/source/SeedRace.h"

namespace keelfill {
namespace {

using test::c1;
using test::c3;
using test::endedAs;
using test::env;
using test::Expect;
using test::Keelfill;
using test::Login;
using test::z1;
using test::z2;

// The second record with c1's id: in the zorvex tree, for another user of another site, or in the cloud tree's other
// vault file, for another user of the same site.
constexpr Login zdup{"c1", "elsewhere.example", "zdup", "zdup-pw-"};
constexpr Login cdup{"c1", "shared.example", "cdup", "cdup-pw-"};

enum class Twin { inTheOtherTree, inTheOtherVaultFile };

// Run `run` of the split-site projection with the second record with c1's id.
json::Value withATwinOfC1(int run, Twin twin) {
    auto projection = test::splitSiteRun(run);
    const auto n = std::to_string(run);
    // The vault files: the cloud tree's V1 (c1) and V2 (c3), then the zorvex tree's (z1, z2).
    if (twin == Twin::inTheOtherTree)
        projection["vaults"][2]["entries"].push_back(
            test::zorvexLogin(zdup.id, "ZV", "dup", zdup.site, zdup.user, zdup.password + n));
    else
        projection["vaults"][1]["entries"].push_back(
            test::login(cdup.id, "dup", cdup.site, test::userAndPassword(cdup.user, cdup.password + n)));
    return projection;
}

// Part of the projection unreadable to keelfill as an ordinary user: c1's identity gives cu1's login where c1's vault
// file is read, and is cancelled where it is not, never giving the other record with its id; the logins found by
// their ids elsewhere fill as their identities.
TEST(KeelfillWithTwoRecordsOfOneId, AFillOfTheIdentityGivesItsLoginOrIsCancelled) {
    if (::geteuid() == 0 && !keel::test::haveProgram("setpriv"))
        GTEST_SKIP() << "setpriv (util-linux) is needed to run keelfill without root's access to every file";
    const Keelfill keelfill(test::asAnOrdinaryUser());
    const struct {
        Twin twin;
        const char* place;
        bool c1Read;             // c1's vault file is read
        std::vector<Login> rest; // the other logins read, which fill as their identities
    } cases[] = {
        {Twin::inTheOtherTree, "business-autofill", false, {z1, z2}},
        {Twin::inTheOtherTree, "business-autofill/user-0", false, {z1, z2}},
        {Twin::inTheOtherTree, "business-autofill/user-0/V1", false, {c3, z1, z2}},
        {Twin::inTheOtherTree, "zorvex-autofill/zu/ZV", true, {c3}},
        {Twin::inTheOtherVaultFile, "business-autofill/user-0/V1", false, {c3, z1, z2}},
        {Twin::inTheOtherVaultFile, "business-autofill/user-0/V2", true, {z1, z2}},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string at = fmt::format("{} unreadable, the twin in the other {}", c.place,
                                           c.twin == Twin::inTheOtherTree ? "tree" : "vault file");
        env.reseed(withATwinOfC1(++run, c.twin));
        if (c.twin == Twin::inTheOtherTree) {
            EXPECT_TRUE(endedAs(keelfill.fillIdentity(c1), c1, Expect::itsLogin, {run})) << "read whole";
        }
        const auto place = env.root() / c.place;
        struct stat st {};
        ASSERT_EQ(::stat(place.c_str(), &st), 0) << place;
        ASSERT_EQ(::chmod(place.c_str(), 0), 0) << place;

        EXPECT_TRUE(endedAs(keelfill.fillIdentity(c1), c1, c.c1Read ? Expect::itsLogin : Expect::cancelled, {run}))
            << at << ": c1's identity";
        for (const auto& login : c.rest)
            EXPECT_TRUE(endedAs(keelfill.fillIdentity(login), login, Expect::itsLogin, {run}))
                << at << ": " << login.id << "'s identity";
        if (!c.c1Read) {
            EXPECT_NE(keel::test::readFile(env.root() / "extension.log").find("is not the identity's login"),
                      std::string::npos)
                << at << ": no trace says why";
        }
        ::chmod(place.c_str(), st.st_mode & 07777);
    }
}

class KeelfillWithTwoRecordsOfOneIdWhileReplaced : public test::ContainerRenames {};

// A run paused between the two plain renames of a password tree: where the cloud tree is missing, c1's identity is
// cancelled rather than given the zorvex record with its id, and the zorvex logins fill; where the zorvex tree is, c1's
// identity fills from the cloud tree.
TEST_P(KeelfillWithTwoRecordsOfOneIdWhileReplaced, AFillOfTheIdentityGivesItsLoginOrIsCancelled) {
    const Keelfill keelfill;
    const keel::test::TempDir inputs;
    int run = 0;
    for (const char* step : {"retired business-autofill", "retired zorvex-autofill"}) {
        ASSERT_EQ(env.seedText(*json::dump(withATwinOfC1(++run, Twin::inTheOtherTree)), renamesGoThere({})).exitCode,
                  0);
        const int earlier = run++;
        keel::test::writeFile(inputs / "run.json", *json::dump(withATwinOfC1(run, Twin::inTheOtherTree)));
        keel::test::BackgroundProcess paused(env.seedCommand((inputs / "run.json").string()),
                                             renamesGoThere({fmt::format("KEELFILL_SEED_PAUSE_AT={}", step)}));
        ASSERT_TRUE(paused.waitUntilStopped()) << step << ": " << paused.err();
        const bool cloudMissing = step == std::string("retired business-autofill");
        EXPECT_TRUE(
            endedAs(keelfill.fillIdentity(c1), c1, cloudMissing ? Expect::cancelled : Expect::itsLogin, {earlier, run}))
            << "paused at " << step << ": c1's identity";
        if (cloudMissing) {
            for (const auto& login : {z1, z2})
                EXPECT_TRUE(endedAs(keelfill.fillIdentity(login), login, Expect::itsLogin, {earlier}))
                    << "paused at " << step << ": " << login.id << "'s identity";
        }
        paused.resume();
        const auto finished = paused.finish();
        ASSERT_EQ(finished.exitCode, 0) << step << ": " << finished.err;
        EXPECT_TRUE(endedAs(keelfill.fillIdentity(c1), c1, Expect::itsLogin, {run}))
            << "after the run paused at " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(, KeelfillWithTwoRecordsOfOneIdWhileReplaced,
                         testing::Values(test::Renames::flagsRefusedByAPreloadedLibrary, test::Renames::onAFuseMount),
                         test::caseName);

} // namespace
} // namespace keelfill
