// keelfill filling an identity by its record id where two records share that id and a read misses part of the
// projection: the first record with the id may be in the part missed, so the record found is filled only when it is the
// login the identity names, as a whole read would fill it. Another login with that id, in the other tree or in another
// vault file of the same tree, is never given; with the other one's part unreadable instead, the identity still fills.
// A record found by its id fills then only for an identity the system publishes for it: its user (none where it has
// none), and its host as it holds it or its lower-cased name; never for a record that merely shares the id, without a
// user or on a site near its own.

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
            EXPECT_TRUE(endedAs(keelfill.fill(c1), c1, Expect::itsLogin, {run})) << "read whole";
        }
        const auto place = env.root() / c.place;
        struct stat st {};
        ASSERT_EQ(::stat(place.c_str(), &st), 0) << place;
        ASSERT_EQ(::chmod(place.c_str(), 0), 0) << place;

        EXPECT_TRUE(endedAs(keelfill.fill(c1), c1, c.c1Read ? Expect::itsLogin : Expect::cancelled, {run}))
            << at << ": c1's identity";
        for (const auto& login : c.rest)
            EXPECT_TRUE(endedAs(keelfill.fill(login), login, Expect::itsLogin, {run}))
                << at << ": " << login.id << "'s identity";
        if (!c.c1Read) {
            EXPECT_NE(keel::test::readFile(env.root() / "extension.log").find("is not the identity's login"),
                      std::string::npos)
                << at << ": no trace says why";
        }
        ::chmod(place.c_str(), st.st_mode & 07777);
    }
}

// Records that share an id, the first in the cloud tree's vault file V1 and the second in V2, where the second is not
// published as the first's identity: another user where the first has none, or the same user on a site that the
// ranking's host rules take for the first's (one public suffix, one registered domain, a parent or a child, a name
// that is the first's parent domain).
struct SharedId {
    Login first;
    Login second;
    const char* secondName;
};
constexpr SharedId sharedIds[] = {
    {{"r0", "shop.example", "", "r0-first-"}, {"r0", "shop.example", "mallory", "r0-second-"}, "Shop"},
    {{"r1", "bank.co.uk", "ann", "r1-first-"}, {"r1", "evil.co.uk", "ann", "r1-second-"}, "Evil"},
    {{"r2", "bank.com.au", "ann", "r2-first-"}, {"r2", "evil.com.au", "ann", "r2-second-"}, "Evil"},
    {{"r3", "alice.github.io", "ann", "r3-first-"}, {"r3", "mallory.github.io", "ann", "r3-second-"}, "Pages"},
    {{"r4", "a.shop.example", "ann", "r4-first-"}, {"r4", "b.shop.example", "ann", "r4-second-"}, "Shop B"},
    {{"r5", "shop.example", "ann", "r5-first-"}, {"r5", "evil.shop.example", "ann", "r5-second-"}, "Evil"},
    {{"r6", "login.shop.example", "ann", "r6-first-"}, {"r6", "shop.example", "ann", "r6-second-"}, "Shop"},
    {{"r7", "x.shop.example", "ann", "r7-first-"}, {"r7", "evil.example", "ann", "r7-second-"}, "shop.example"},
};
// Logins alone with their ids, in V2, as the system publishes them: the host as the record holds it (its site here),
// or the lower-cased name of a record without a url; the user, or none.
struct Published {
    Login login;
    const char* url;
    const char* name;
};
constexpr Published publishedForms[] = {
    {{"f1", "Shop.Example.COM", "Ann", "f1-"}, "Shop.Example.COM", "f1"},
    {{"f2", "https://shop.example/sign-in?next=%2F", "ann", "f2-"}, "https://shop.example/sign-in?next=%2F", "f2"},
    {{"f3", "shop.example:8443", "ann", "f3-"}, "shop.example:8443", "f3"},
    {{"f4", "bücher.example", "ann", "f4-"}, "bücher.example", "f4"},
    {{"f5", "my shop", "ann", "f5-"}, "", "My Shop"},
    {{"f6", "nouser.example", "", "f6-"}, "nouser.example", "f6"},
};

json::Value cloudLogin(const Login& login, const std::string& url, const std::string& name, int run) {
    const auto password = login.password + std::to_string(run);
    return test::login(login.id, name, url,
                       *login.user ? test::userAndPassword(login.user, password)
                                   : json::Value{{"password", test::sealed(password)}});
}

// With V1 unreadable, a fill of the first record's identity is cancelled, with or without --user where it names
// none, and never gives the second; each record still fills as the identities published for it, the second included.
// Read whole, every fill by id gives the first record with the id.
TEST(KeelfillWithRecordsThatShareAnId, ARecordFoundByItsIdFillsOnlyAnIdentityPublishedForIt) {
    if (::geteuid() == 0 && !keel::test::haveProgram("setpriv"))
        GTEST_SKIP() << "setpriv (util-linux) is needed to run keelfill without root's access to every file";
    const Keelfill keelfill(test::asAnOrdinaryUser());
    const int run = 1;
    auto v1 = json::Value::array();
    auto v2 = json::Value::array();
    for (const auto& shared : sharedIds) {
        v1.push_back(cloudLogin(shared.first, shared.first.site, shared.first.id, run));
        v2.push_back(cloudLogin(shared.second, shared.second.site, shared.secondName, run));
    }
    for (const auto& form : publishedForms)
        v2.push_back(cloudLogin(form.login, form.url, form.name, run));
    env.reseed(test::ProjectionBuilder()
                   .vault("business-autofill", "user-0", "V1", std::move(v1))
                   .vault("business-autofill", "user-0", "V2", std::move(v2))
                   .description());
    const auto withoutUser = [&](const Login& login) {
        return keelfill.run({"--reveal", "fill", login.site, "--record", login.id});
    };

    const auto v1File = env.root() / "business-autofill/user-0/V1";
    struct stat st {};
    ASSERT_EQ(::stat(v1File.c_str(), &st), 0) << v1File;
    for (const bool whole : {true, false}) {
        const std::string at = whole ? "read whole" : "V1 unreadable";
        if (!whole)
            ASSERT_EQ(::chmod(v1File.c_str(), 0), 0) << v1File;
        for (const auto& shared : sharedIds) {
            const auto first = whole ? Expect::itsLogin : Expect::cancelled;
            EXPECT_TRUE(endedAs(keelfill.fill(shared.first), shared.first, first, {run}))
                << at << ": " << shared.first.id << " at " << shared.first.site << " for '" << shared.first.user << "'";
            if (!*shared.first.user) {
                EXPECT_TRUE(endedAs(withoutUser(shared.first), shared.first, first, {run}))
                    << at << ": " << shared.first.id << " without --user";
            }
            // The second's own identity: the first record read whole, the second where the first is not read.
            EXPECT_TRUE(
                endedAs(keelfill.fill(shared.second), whole ? shared.first : shared.second, Expect::itsLogin, {run}))
                << at << ": " << shared.second.id << " at " << shared.second.site;
        }
        for (const auto& form : publishedForms) {
            EXPECT_TRUE(endedAs(keelfill.fill(form.login), form.login, Expect::itsLogin, {run}))
                << at << ": " << form.login.id << " at " << form.login.site;
            if (!*form.login.user) {
                EXPECT_TRUE(endedAs(withoutUser(form.login), form.login, Expect::itsLogin, {run}))
                    << at << ": " << form.login.id << " without --user";
            }
        }
    }
    EXPECT_NE(keel::test::readFile(env.root() / "extension.log").find("is not the identity's login"), std::string::npos)
        << "no trace says why";
    ::chmod(v1File.c_str(), st.st_mode & 07777);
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
        EXPECT_TRUE(endedAs(keelfill.fill(c1), c1, cloudMissing ? Expect::cancelled : Expect::itsLogin, {earlier, run}))
            << "paused at " << step << ": c1's identity";
        if (cloudMissing) {
            for (const auto& login : {z1, z2})
                EXPECT_TRUE(endedAs(keelfill.fill(login), login, Expect::itsLogin, {earlier}))
                    << "paused at " << step << ": " << login.id << "'s identity";
        }
        paused.resume();
        const auto finished = paused.finish();
        ASSERT_EQ(finished.exitCode, 0) << step << ": " << finished.err;
        EXPECT_TRUE(endedAs(keelfill.fill(c1), c1, Expect::itsLogin, {run})) << "after the run paused at " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(, KeelfillWithTwoRecordsOfOneIdWhileReplaced,
                         testing::Values(test::Renames::flagsRefusedByAPreloadedLibrary, test::Renames::onAFuseMount),
                         test::caseName);

} // namespace
} // namespace keelfill
