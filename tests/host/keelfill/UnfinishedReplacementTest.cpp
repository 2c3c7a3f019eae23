// keelfill after a run of keelfill-seed was killed between the two plain renames that replace the cloud tree, where the
// note of replacements no longer says so: removed, put back as it stood before the run, or copied after the run ended
// with the rest copied while it stood there (the order in which rsync copies the root), the copy restored elsewhere.
// The staged projection's commit mark still shows the unfinished replacement: a fill by id gives its own login or is
// cancelled, the shared site is cancelled, and a picker leaves the published identities as they were. The next run
// finishes or undoes what was left, and every login fills whole.

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "autofill/store/ProjectionReplacement.h"
#include "tests/host/keelfill/KeelfillRuns.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/source/SeedRace.h"

namespace keelfill {
namespace {

namespace fs = std::filesystem;
using test::env;
using test::Expect;
using test::Keelfill;
using test::splitSiteRun;

enum class NoteLost { removed, putBackAsBefore, copiedLastElsewhere };

// The entries of a root that runs of keelfill-seed made for themselves and left behind: staged or set aside.
std::vector<fs::path> leftBehindIn(const fs::path& root) {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().starts_with(".keelfill-"))
            left.push_back(entry.path());
    return left;
}

class KeelfillWhenTheNoteOfAnUnfinishedReplacementIsLost : public test::ContainerRenames {
protected:
    keel::test::ProcessResult seed(int run, const std::vector<std::string>& environment = {}) const {
        return env.seedText(*json::dump(splitSiteRun(run)), renamesGoThere(environment));
    }
};

TEST_P(KeelfillWhenTheNoteOfAnUnfinishedReplacementIsLost, EverySignOfItCounts) {
    const auto note = env.root() / ProjectionReplacement::fileName;
    const keel::test::TempDir inputs;
    int run = 0;
    for (const auto lost : {NoteLost::removed, NoteLost::putBackAsBefore, NoteLost::copiedLastElsewhere}) {
        const std::string at = lost == NoteLost::removed           ? "the note removed"
                               : lost == NoteLost::putBackAsBefore ? "the note put back as before the run"
                                                                   : "copied in rsync's order and restored elsewhere";
        env.clear();
        ASSERT_EQ(seed(++run).exitCode, 0) << at;
        const Keelfill whole;
        const auto identities = whole.openPicker();
        ASSERT_TRUE(test::publishedWhole(identities)) << at;
        const auto noteBefore = keel::test::readFile(note);
        const int earlier = run++;
        const std::string between = "retired business-autofill";

        // Where the fills look, and the container the next run goes to.
        fs::path root = env.root();
        fs::path container = env.container.path();
        const keel::test::TempDir elsewhere;
        if (lost == NoteLost::copiedLastElsewhere) {
            keel::test::writeFile(inputs / "run.json", *json::dump(splitSiteRun(run)));
            keel::test::BackgroundProcess paused(env.seedCommand((inputs / "run.json").string()),
                                                 renamesGoThere({"KEELFILL_SEED_PAUSE_AT=" + between}));
            ASSERT_TRUE(paused.waitUntilStopped()) << at << ": " << paused.err();
            container = elsewhere.path();
            root = container / "autofill";
            fs::create_directories(root);
            std::vector<fs::path> entries;
            for (const auto& entry : fs::directory_iterator(env.root()))
                entries.push_back(entry.path());
            std::sort(entries.begin(), entries.end());
            for (const auto& entry : entries)
                if (entry.filename().string() != ProjectionReplacement::fileName) {
                    const auto copied = keel::test::runProcess({"cp", "-a", entry.string(), root.string()});
                    ASSERT_EQ(copied.exitCode, 0) << at << ": " << copied.err;
                }
            paused.resume();
            const auto finished = paused.finish();
            ASSERT_EQ(finished.exitCode, 0) << at << ": " << finished.err;
            fs::copy_file(note, root / ProjectionReplacement::fileName);
        } else {
            const auto killed = seed(run, {"KEELFILL_SEED_STOP_AT=" + between});
            ASSERT_EQ(killed.exitCode, -SIGKILL) << at << ": " << killed.err;
            if (lost == NoteLost::removed)
                fs::remove(note);
            else
                keel::test::writeFile(note, noteBefore);
        }
        ASSERT_FALSE(fs::exists(root / "business-autofill")) << at;
        ASSERT_EQ(leftBehindIn(root).size(), 1u) << at << ": the staged projection";

        const Keelfill keelfill({}, {"VELLORAN_APP_GROUP_DIR=" + container.string()});
        keel::test::writeFile(keelfill.state() / "credential-identities.json", identities);
        test::checkFills(keelfill, at, {earlier, run}, Expect::itsLoginOrCancelled, Expect::itsLoginOrCancelled,
                         &identities);

        keel::test::writeFile(inputs / "next.json", *json::dump(splitSiteRun(++run)));
        const auto next =
            keel::test::runProcess(env.seedCommand((inputs / "next.json").string(), container), {}, renamesGoThere({}));
        ASSERT_EQ(next.exitCode, 0) << at << ", the next run: " << next.err;
        test::checkWhole(keelfill, at + ", then the next run", run);
        EXPECT_EQ(leftBehindIn(root), std::vector<fs::path>{}) << at << ", the next run: " << next.err;
    }
}

INSTANTIATE_TEST_SUITE_P(, KeelfillWhenTheNoteOfAnUnfinishedReplacementIsLost,
                         testing::Values(test::Renames::flagsRefusedByAPreloadedLibrary, test::Renames::onAFuseMount),
                         test::caseName);

} // namespace
} // namespace keelfill
