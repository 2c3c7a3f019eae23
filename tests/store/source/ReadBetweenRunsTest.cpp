// The source's reads while the containing application's stand-in replaces the projection between the reader's opens
// of vault files: tests/support/SeedBetweenOpens.c, preloaded, runs it before chosen opens. The test runs itself again
// in a process with the library preloaded and its container on the file system of the temp folders or on tmpfs (the
// container root is resolved once per process). Each tree read comes whole from one run, or the read fails; a read
// that failed is not kept, and the next one reads the trees again.

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/store/AutofillSource.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/source/SeedRace.h"

using namespace keelfill;
using keelfill::test::env;

namespace {

// The library's counters, when it is preloaded into this process.
using RunsMade = int (*)();
using ResetRuns = void (*)();

// The entries read, as their names give them ("c1 run 3"), by tree: cloud entries ("c", "p") and zorvex ones ("z").
struct Read {
    std::map<std::string, std::set<int>> cloud, zorvex; // each entry id, the runs it was read from
};

Read byTree(const std::vector<std::string>& names) {
    Read read;
    for (const auto& name : names) {
        const auto space = name.find(" run ");
        const auto id = name.substr(0, space);
        auto& tree = id.starts_with("z") ? read.zorvex : read.cloud;
        tree[id].insert(space == std::string::npos ? -1 : std::stoi(name.substr(space + 5)));
    }
    return read;
}

// Whether each tree holds exactly the entries expected, and all of them from one run.
testing::AssertionResult wholeTrees(const std::vector<std::string>& names, const std::set<std::string>& cloud,
                                    const std::set<std::string>& zorvex) {
    const auto read = byTree(names);
    for (const auto& [tree, entries, expected] :
         {std::tuple("cloud", read.cloud, cloud), std::tuple("zorvex", read.zorvex, zorvex)}) {
        std::set<std::string> ids;
        std::set<int> runs;
        for (const auto& [id, of] : entries) {
            ids.insert(id);
            runs.insert(of.begin(), of.end());
        }
        if (ids != expected)
            return testing::AssertionFailure()
                   << "the " << tree << " tree read has " << ids.size() << " of its " << expected.size() << " entries";
        if (runs.size() != 1)
            return testing::AssertionFailure() << "the " << tree << " tree read mixes " << runs.size() << " runs";
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> recordNames(AutofillSource& source) {
    std::vector<std::string> names;
    for (const auto& record : source.records())
        names.push_back(record.name);
    return names;
}

std::vector<std::string> passkeyNames(AutofillSource& source) {
    std::vector<std::string> names;
    for (const auto& passkey : source.passkeys())
        names.push_back(passkey.name);
    return names;
}

// The cases, run in the process that has the library preloaded.
void readBetweenRuns(RunsMade runsMade, ResetRuns resetRuns) {
    const keel::test::TempDir inputs;
    const struct {
        const char* what;
        const char* tree;   // whose vault files' opens and folder's listings are counted
        const char* at;     // the opens that a run comes before
        const char* listed; // the listings that a run comes after
        std::vector<std::string> (*names)(AutofillSource&);
        std::set<std::string> cloud, zorvex;
    } cases[] = {
        {"records, 2 runs within one read of the cloud tree",
         "business-autofill",
         "1,2",
         "",
         recordNames,
         {"c1", "c2"},
         {"z1", "z2"}},
        {"records, 4 runs, one within each read of the cloud tree",
         "business-autofill",
         "1,3,5,7",
         "",
         recordNames,
         {"c1", "c2"},
         {"z1", "z2"}},
        {"records, 4 runs, each as a listing of the cloud tree begins",
         "business-autofill",
         "",
         "1,2,3,4",
         recordNames,
         {"c1", "c2"},
         {"z1", "z2"}},
        {"passkeys, 2 runs within one read of the cloud passkey tree",
         "business-autofill-passkeys",
         "1,2",
         "",
         passkeyNames,
         {"p1", "p2"},
         {"zp"}},
        {"passkeys, 4 runs, each before the second file of a read",
         "business-autofill-passkeys",
         "2,4,6,8",
         "",
         passkeyNames,
         {"p1", "p2"},
         {"zp"}},
    };
    for (const auto& c : cases) {
        env.reseed(test::twoWorkspaceRun(0));
        resetRuns();
        const auto variables = test::runsBetweenOpens(inputs.path(), env.container.path(), c.tree, c.at, c.listed);
        for (const auto& variable : variables) {
            const auto equals = variable.find('=');
            ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        AutofillSource source;
        const auto names = c.names(source);
        for (const auto& variable : variables)
            ::unsetenv(variable.substr(0, variable.find('=')).c_str());
        const int runs = runsMade();
        EXPECT_GE(runs, 1) << c.what << ": no run came between the opens";

        if (!names.empty()) {
            EXPECT_TRUE(wholeTrees(names, c.cloud, c.zorvex)) << c.what;
            continue;
        }
        // The read failed; the next one, with no run meanwhile, finds the last run's projection whole.
        const auto again = c.names(source);
        const auto whole = wholeTrees(again, c.cloud, c.zorvex);
        EXPECT_TRUE(whole) << c.what << ", read again";
        if (whole) {
            EXPECT_EQ(byTree(again).cloud.begin()->second, std::set<int>{runs}) << c.what << ", read again";
        }
    }
}

class AutofillSourceBetweenRuns : public testing::TestWithParam<bool> {}; // on tmpfs

TEST_P(AutofillSourceBetweenRuns, EachTreeIsReadWholeFromOneRunOrTheReadFailsAndIsNotKept) {
    const auto runsMade = reinterpret_cast<RunsMade>(::dlsym(RTLD_DEFAULT, "keel_runs_made"));
    const auto resetRuns = reinterpret_cast<ResetRuns>(::dlsym(RTLD_DEFAULT, "keel_runs_reset"));
    if (runsMade && resetRuns) {
        readBetweenRuns(runsMade, resetRuns);
        return;
    }
    const char* preloaded = std::getenv("LD_PRELOAD");
    ASSERT_FALSE(preloaded && std::string_view(preloaded).find(KEEL_SEED_BETWEEN_OPENS) != std::string_view::npos)
        << "the library is preloaded, yet its counters are not there";
    std::vector<std::string> environment{std::string("LD_PRELOAD=") + KEEL_SEED_BETWEEN_OPENS};
    if (GetParam()) {
        const auto tmpfs = test::tmpfsFolder();
        if (!tmpfs)
            GTEST_SKIP() << "/dev/shm is no tmpfs this test can write to";
        environment.push_back("TMPDIR=" + tmpfs->string());
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const auto result = keel::test::runProcess(
        {"/proc/self/exe", std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()}, {},
        environment, 240);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(, AutofillSourceBetweenRuns, testing::Bool(),
                         [](const auto& place) { return place.param ? "OnTmpfs" : "InTheTempFolders"; });

} // namespace
