// keelfill-seed on a file system whose renames take no flags (FUSE and NFS say EINVAL to renameat2 with RENAME_EXCHANGE
// or RENAME_NOREPLACE): each run puts its projection in place with plain renames and says so once; it still never
// moves a folder onto what stands in the way, a run killed at any step is finished or undone by the next, and nothing a
// run staged or set aside stays. Shown through a preloaded library that refuses the flags, through a real FUSE mount
// (bindfs) where one can be made, and, for what must not change, where the flags are taken.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "autofill/store/AutofillPaths.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/source/SeedRace.h"

using namespace keelfill;
using keelfill::test::caseName;
using keelfill::test::env;
using keelfill::test::fillsWith;
using keelfill::test::fillsWithEither;
using keelfill::test::leftBehind;
using keelfill::test::racePasswords;
using keelfill::test::raceProjection;
using keelfill::test::Renames;
using keelfill::test::stagedFolders;
using keelfill::test::stepsOfACommit;

namespace {

// What a run says, once, where the flags are refused.
constexpr std::string_view saysFlagsRefused = "refuses renames with flags";

// The lines of what a run said.
std::vector<std::string> linesOf(const std::string& err) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < err.size();) {
        const auto end = std::min(err.find('\n', at), err.size());
        lines.push_back(err.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

class KeelfillSeedRenames : public keelfill::test::ContainerRenames {
protected:
    // Runs the tool on the input with the variables given ("NAME=value").
    keel::test::ProcessResult seed(const json::Value& input, std::vector<std::string> environment = {}) const {
        return env.seedText(*json::dump(input), renamesGoThere(std::move(environment)));
    }
};

// The cases where the flags are refused.
class KeelfillSeedWithoutRenameFlags : public KeelfillSeedRenames {};

// The race projection with a tree more, which a race projection alone does not have: a run that replaces one with the
// other only removes that tree, or puts it where none stands.
json::Value withPasskeysTree(json::Value projection) {
    projection["vaults"].push_back(
        {{"tree", "business-autofill-passkeys"}, {"userId", "u"}, {"vaultId", "v"}, {"entries", json::Value::array()}});
    return projection;
}

std::filesystem::path passkeysTree() {
    return env.root() / "business-autofill-passkeys";
}

// The inode of what stands at the path (0: nothing), by which a test tells whether it was replaced.
std::uint64_t inodeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Makes the killed run's mark unreadable, so that the next run cannot finish its commit and undoes it instead.
void loseMark(const std::filesystem::path& staged) {
    keel::test::writeFile(staged / ".commit", "not a mark\n");
}

} // namespace

// Runs that alternate two projections, the first into an empty container, each put their own in place, one of them
// with a tree the other has not; nothing they staged or set aside stays. Where the flags are refused each run says so
// once and nothing else; where they are taken it says nothing. A run that fails part way leaves the earlier projection.
TEST_P(KeelfillSeedRenames, RunsAlternatingTwoProjectionsEachPutTheirOwnInPlace) {
    const bool refused = GetParam() != Renames::withFlags;
    for (int run = 1; run <= 4; ++run) {
        const bool withPasskeys = run % 2 == 1;
        const std::string password = withPasskeys ? "pw-a" : "pw-b";
        const auto result = seed(withPasskeys ? withPasskeysTree(raceProjection(password)) : raceProjection(password));
        ASSERT_EQ(result.exitCode, 0) << "run " << run << ": " << result.err;
        EXPECT_TRUE(fillsWith(password)) << "run " << run;
        EXPECT_EQ(std::filesystem::is_directory(passkeysTree()), withPasskeys) << "run " << run;
        EXPECT_EQ(leftBehind(), std::vector<std::filesystem::path>{}) << "run " << run;
        const auto said = linesOf(result.err);
        if (refused) {
            ASSERT_EQ(said.size(), 1u) << "run " << run << ": " << result.err;
            EXPECT_NE(said[0].find(saysFlagsRefused), std::string::npos) << "run " << run << ": " << result.err;
            EXPECT_TRUE(said[0].starts_with("keelfill-seed: ")) << said[0];
        } else {
            EXPECT_EQ(said, std::vector<std::string>{}) << "run " << run;
        }
    }

    const auto failed =
        seed(withPasskeysTree(raceProjection("pw-c")), {"KEELFILL_SEED_FAIL_AT=placed business-autofill"});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_TRUE(fillsWith("pw-b"));
    EXPECT_FALSE(std::filesystem::exists(passkeysTree()));
    EXPECT_EQ(leftBehind(), std::vector<std::filesystem::path>{}) << failed.err;
}

// Where the flags are refused, a folder that replaces one passes two steps: the earlier one is retired, then the new
// one placed, the root lacking the folder in between. A run killed at any step of its commit is finished or undone by
// the next: once that one has dealt with what the killed run left, each login fills with the earlier password or the
// killed run's, never with nothing; with the killed run's where it finished the commit; and where the killed run's
// mark can no longer be read, the commit is undone, what it had retired given back. The run after fills with its own,
// and nothing staged or set aside stays.
TEST_P(KeelfillSeedWithoutRenameFlags, ARunKilledAtAnyStepOfItsCommitIsFinishedOrUndoneByTheNext) {
    std::set<std::string> stoppedAt;
    for (const auto& step : stepsOfACommit())
        for (const bool markLost : {false, true}) {
            const std::string at = fmt::format("killed at {}{}", step, markLost ? ", its mark then lost" : "");
            const auto earlier = seed(withPasskeysTree(raceProjection("pw-0")));
            ASSERT_EQ(earlier.exitCode, 0) << at << ": " << earlier.err;
            const auto killed = seed(raceProjection("pw-1"), {"KEELFILL_SEED_STOP_AT=" + step});
            if (killed.exitCode == 0) {
                // A step that this commit does not pass: the run went through.
                EXPECT_TRUE(fillsWith("pw-1")) << "the run that did not stop at " << step;
                continue;
            }
            ASSERT_EQ(killed.exitCode, -SIGKILL) << at << ": " << killed.err;
            stoppedAt.insert(step);
            const auto staged = stagedFolders();
            ASSERT_EQ(staged.size(), 1u) << at;
            const bool marked = std::filesystem::exists(staged[0] / ".commit");
            if (markLost && marked)
                loseMark(staged[0]);

            const auto recovered = seed(raceProjection("pw-2"), {"KEELFILL_SEED_STOP_AT=staged"});
            ASSERT_EQ(recovered.exitCode, -SIGKILL) << at << ": " << recovered.err;
            const auto [cloud, zorvex] = racePasswords();
            EXPECT_TRUE(fillsWithEither(cloud, "pw-0", "pw-1")) << at << ", the cloud login";
            EXPECT_TRUE(fillsWithEither(zorvex, "pw-0", "pw-1")) << at << ", the zorvex login";
            if (marked && !markLost) {
                EXPECT_NE(recovered.err.find("finishing it"), std::string::npos) << at << ": " << recovered.err;
                EXPECT_TRUE(fillsWith("pw-1")) << at << ": the commit was not finished";
            } else if (marked) {
                EXPECT_NE(recovered.err.find("it cannot be finished"), std::string::npos)
                    << at << ": " << recovered.err;
            }

            const auto next = seed(raceProjection("pw-2"));
            ASSERT_EQ(next.exitCode, 0) << at << ": " << next.err;
            EXPECT_TRUE(fillsWith("pw-2")) << at;
            EXPECT_EQ(leftBehind(), std::vector<std::filesystem::path>{}) << at;
        }
    // The steps between the two renames of a folder that replaces one.
    for (const char* between : {"retired global-autofill", "retired business-autofill", "retired zorvex-autofill"})
        EXPECT_TRUE(stoppedAt.contains(between)) << "the run never stopped at " << between;
}

// A folder is never moved onto what stands in its way, not even an empty folder, which a plain rename replaces as
// readily as nothing. Here the earlier projection's passkeys tree is an empty folder (its vault removed, say) when a
// killed run retires it; a save then makes the tree again, and the next run's finishing of the commit retires that
// one too, beside the first, before it fails and undoes the commit: what goes back is the earlier projection's tree,
// as where the flags are taken.
TEST_P(KeelfillSeedRenames, AFolderIsNeverMovedOntoAnEmptyOneInItsWay) {
    const auto earlier = seed(withPasskeysTree(raceProjection("pw-0")));
    ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
    std::filesystem::remove_all(passkeysTree() / "u");
    const auto emptied = inodeOf(passkeysTree());
    const auto killed = seed(raceProjection("pw-1"), {"KEELFILL_SEED_STOP_AT=retired business-autofill-passkeys"});
    ASSERT_EQ(killed.exitCode, -SIGKILL) << killed.err;
    std::filesystem::create_directories(passkeysTree() / "u");

    const auto recovered =
        seed(raceProjection("pw-2"), {"KEELFILL_SEED_FAIL_AT=placed zorvex-autofill", "KEELFILL_SEED_STOP_AT=staged"});
    ASSERT_EQ(recovered.exitCode, -SIGKILL) << recovered.err;
    EXPECT_NE(recovered.err.find("made again"), std::string::npos) << recovered.err;
    EXPECT_NE(recovered.err.find("it cannot be finished"), std::string::npos) << recovered.err;
    EXPECT_EQ(inodeOf(passkeysTree()), emptied) << "the earlier tree was not given back: " << recovered.err;
    EXPECT_TRUE(std::filesystem::is_empty(passkeysTree()));

    const auto next = seed(raceProjection("pw-2"));
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(fillsWith("pw-2"));
    EXPECT_FALSE(std::filesystem::exists(passkeysTree()));
    EXPECT_EQ(leftBehind(), std::vector<std::filesystem::path>{});
}

// What stands at a folder's name in the root need not be a folder (a file or a link put there by hand): it is replaced
// all the same, and what a link leads to is not touched.
TEST_P(KeelfillSeedRenames, WhatStandsAtAFoldersNameIsReplacedWhateverItIs) {
    keel::test::TempDir outside;
    keel::test::writeFile(outside / "keep", "outside the container");
    std::filesystem::create_directories(env.root());
    keel::test::writeFile(env.root() / "global-autofill", "not a folder");
    std::filesystem::create_directory_symlink(outside.path(), passkeysTree());

    const auto result = seed(raceProjection("pw-1"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fillsWith("pw-1"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(passkeysTree())));
    EXPECT_EQ(leftBehind(), std::vector<std::filesystem::path>{});
    EXPECT_EQ(keel::test::readFile(outside / "keep"), "outside the container");
}

// Fills beside back-to-back runs, arriving whenever they do: a login looked up by its id is that login, or, only where
// the renames take no flags and a tree may be caught between two of them, not found; a site with two logins never gives
// one of them; and a read that finds every login is whole. Where the flags are taken, every login is always found.
TEST_P(KeelfillSeedRenames, FillsBesideBackToBackRunsNeverGiveAnotherLogin) {
    using keelfill::test::allLogins;
    ASSERT_EQ(seed(keelfill::test::splitSiteRun(0)).exitCode, 0);
    std::atomic<int> reads{0}, notFound{0}, wrong{0};
    const auto read = [&] {
        AutofillSource source;
        const auto coverage = source.loadRecords();
        int found = 0;
        for (const auto& login : allLogins) {
            const auto record = source.find(login.id);
            if (!record)
                ++notFound;
            else if (record->username != login.user)
                ++wrong;
            found += record ? 1 : 0;
        }
        if (source.selectForSilentFill("shared.example"))
            ++wrong;
        if (coverage == AutofillSource::Coverage::whole && found != static_cast<int>(std::size(allLogins)))
            ++wrong;
        ++reads;
    };
    keelfill::test::readBesideRuns(
        keelfill::test::underSanitizers ? 20 : 60, [&](int run) { return seed(keelfill::test::splitSiteRun(run)); },
        read);
    EXPECT_EQ(wrong.load(), 0) << "reads that gave another login, or took a part for the whole, of " << reads.load();
    if (GetParam() == Renames::withFlags) {
        EXPECT_EQ(notFound.load(), 0) << "logins not found, in " << reads.load() << " reads";
    }
}

// Where a run is killed between the two renames of a password tree, a save may make the tree again before the next run,
// holding nothing but its new record. That is not the tree: a login of the site looked up by its id is not found, and
// the one record there is not given for its site, where the tree that is not there holds another login of it.
TEST_P(KeelfillSeedWithoutRenameFlags, ATreeASaveMadeAgainAfterAKilledRunIsNotTakenForTheTree) {
    ASSERT_EQ(seed(keelfill::test::splitSiteRun(0)).exitCode, 0);
    const auto killed = seed(keelfill::test::splitSiteRun(1), {"KEELFILL_SEED_STOP_AT=retired business-autofill"});
    ASSERT_EQ(killed.exitCode, -SIGKILL) << killed.err;
    const auto key = AutofillKeyStore::read();
    ASSERT_TRUE(key);
    keelfill::test::writeSealed(
        *AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "user-0", "V9"),
        R"([{"id":"n1","url":"other.example","data":"{\"username\":\"nu\",\"password\":\"n-pw\",\"isDecrypted\":\"true\"}"}])",
        *key);
    {
        AutofillSource source;
        EXPECT_EQ(source.loadRecords(), AutofillSource::Coverage::incomplete);
        EXPECT_FALSE(source.find("c3"));
        EXPECT_FALSE(source.selectForSilentFill("other.example")) << "the saved record is given for c3's site";
        EXPECT_TRUE(source.find("z1")) << "the zorvex tree, read whole, is not used";
    }
    const auto next = seed(keelfill::test::splitSiteRun(2));
    ASSERT_EQ(next.exitCode, 0) << next.err;
    AutofillSource source;
    EXPECT_EQ(source.loadRecords(), AutofillSource::Coverage::whole);
    const auto c3 = source.selectForSilentFill("other.example");
    ASSERT_TRUE(c3);
    EXPECT_EQ(c3->entryId, "c3");
}

INSTANTIATE_TEST_SUITE_P(, KeelfillSeedRenames,
                         testing::Values(Renames::withFlags, Renames::flagsRefusedByAPreloadedLibrary,
                                         Renames::onAFuseMount),
                         caseName);
INSTANTIATE_TEST_SUITE_P(, KeelfillSeedWithoutRenameFlags,
                         testing::Values(Renames::flagsRefusedByAPreloadedLibrary, Renames::onAFuseMount), caseName);
