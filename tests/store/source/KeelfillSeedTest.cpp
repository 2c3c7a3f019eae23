// What keelfill-seed, the containing application's stand-in, guarantees of the projections it writes: a run that
// fails or is killed leaves a readable projection, and nothing it cannot write faithfully is written.

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillKeyStore.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/AutofillSource.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/source/SeedRace.h"
#include "tests/store/source/SourceProjection.h"

using namespace keelfill;
using keelfill::test::projection;
using keelfill::test::testKey;

using keelfill::test::description;
using keelfill::test::env;
using keelfill::test::fillsWith;
using keelfill::test::fillsWithEither;
using keelfill::test::pwKey;
using keelfill::test::racePasswords;
using keelfill::test::raceProjection;
using keelfill::test::seed;
using keelfill::test::stagedFolders;
using keelfill::test::stepsOfACommit;
using keelfill::test::underSanitizers;

// The whole input is checked before anything is written, and the old projection is replaced only by a complete
// new one: a run that fails leaves the container as it found it, readable with the key it had.
TEST(KeelfillSeed, AFailedRunLeavesTheEarlierProjectionAsItWas) {
    seed();
    const auto before = [] {
        AutofillSource source;
        return std::tuple(source.records().size(), source.passkeys().size(), source.spaces().size(), source.gate());
    }();
    ASSERT_EQ(before, std::tuple(5u, 2u, 2u, AutofillGate::biometric));

    const auto lateFailure = [] {
        json::Value input = description();
        input["vaults"].push_back(
            {{"tree", "zorvex-autofill"}, {"entries", {{{"personalKey", "not base64!"}, {"k", {{"seal", "x"}}}}}}});
        return input;
    };
    const std::pair<const char*, json::Value> failures[] = {
        {"a field key that is not base64", lateFailure()},
        {"an unknown tree", json::Value::parse(R"({"gate":0,"vaults":[{"tree":"elsewhere"}]})")},
        {"a gate that is neither a number nor a text", json::Value::parse(R"({"gate":[1]})")},
        {"spaces that are not an object", json::Value::parse(R"({"spaces":[1]})")},
    };
    for (const auto& [what, input] : failures) {
        const auto result = env.seed(input);
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.err;
        EXPECT_FALSE(result.err.empty()) << what;
        AutofillSource source;
        EXPECT_EQ(std::tuple(source.records().size(), source.passkeys().size(), source.spaces().size(), source.gate()),
                  before)
            << what;
    }

    // A new key that cannot be stored leaves the earlier projection with the earlier key.
    const auto notAFolder = env.container.path() / "not-a-keychain";
    keel::test::writeFile(notAFolder, "");
    const auto noKeychain =
        keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string(), "--container",
                                env.container.path().string(), "--keychain", notAFolder.string(), "-"},
                               *json::dump(description()));
    EXPECT_EQ(noKeychain.exitCode, 1) << noKeychain.err;
    EXPECT_NE(noKeychain.err.find("cannot store the container key"), std::string::npos) << noKeychain.err;
    EXPECT_EQ(AutofillSource().records().size(), 5u);
    std::filesystem::remove(notAFolder);
    for (const auto& left : std::filesystem::directory_iterator(env.root()))
        EXPECT_FALSE(left.path().filename().string().starts_with(".")) << "left behind: " << left.path();

    // A folder given as the input is a mistake on the command line.
    const auto folder = keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string(), "--container",
                                                env.container.path().string(), "--keychain",
                                                env.keychainDir.path().string(), env.container.path().string()});
    EXPECT_EQ(folder.exitCode, 2) << folder.err;
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
    EXPECT_EQ(AutofillSource().records().size(), 5u);

    // A run that succeeds replaces the whole projection: trees the new input does not name are gone.
    seed(json::Value::parse(R"({"gate":0,"vaults":[{"tree":"zorvex-autofill","userId":"u","vaultId":"v"}]})"));
    AutofillSource after;
    EXPECT_TRUE(after.records().empty());
    EXPECT_TRUE(after.passkeys().empty());
    EXPECT_EQ(after.gate(), AutofillGate::none);
    EXPECT_FALSE(std::filesystem::exists(env.root() / "business-autofill"));
    EXPECT_TRUE(std::filesystem::exists(env.root() / "zorvex-autofill" / "u" / "v"));
}

TEST(KeelfillSeed, RefusesWhatItCannotWriteFaithfully) {
    struct Case {
        const char* input;
        const char* error;
    } cases[] = {
        {R"({"vaults":[{"tree":"Business-autofill","userId":"u","vaultId":"v"}]})", "tree"},
        {R"({"vaults":[{"tree":"business-autofill","entries":[{"data":{"password":{"seal":"pw"}}}]}]})",
         "no passwordKey"},
        {R"({"vaults":[{"tree":"business-autofill","entries":[{"personalKey":"***","privateKey":{"seal":"k"}}]}]})",
         "not base64"},
        {R"({"gate":true})", "gate"},
        {R"({"spaces":[1]})", "spaces"},
        // Two vaults in one file: the second would replace the first one's entries.
        {R"({"vaults":[{"tree":"zorvex-autofill","userId":"u","vaultId":"v"},{"tree":"zorvex-autofill","userId":"u",
            "vaultId":"v"}]})",
         "vaults[1] and vaults[0] would both be written to zorvex-autofill/u/v"},
        {R"({"vaults":[{"tree":"zorvex-autofill","userId":"u","vaultId":"v.1"},{"tree":"zorvex-autofill",
            "userId":"u","vaultId":"v_1"}]})",
         "vaults[1] and vaults[0]"},
        {R"([])", "object"},
    };
    for (const auto& c : cases) {
        const auto result = env.seed(json::Value::parse(c.input));
        EXPECT_EQ(result.exitCode, 1) << c.input;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.input << ": " << result.err;
    }
    const auto notJson = env.seedText("{");
    EXPECT_EQ(notJson.exitCode, 1);
    EXPECT_EQ(keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string()}).exitCode, 2);
}

// A run killed at any step leaves every file of the projection readable with the key then in the keychain, and the
// next run finishes or undoes what it left: no staged folder stays behind, and the projection is the new one alone.
TEST(KeelfillSeed, ARunKilledAtAnyStepLeavesAReadableProjectionThatTheNextRunTidies) {
    const auto later = json::Value::parse(R"({"gate": 0, "vaults": [{"tree": "zorvex-autofill", "userId": "u",
        "vaultId": "v", "entries": [{"entryId": "n1", "vaultId": "v", "name": "New", "url": "new.example",
        "data": {"username": "n", "password": "n-pw", "isDecrypted": "true"}}]}]})");
    const auto run = [&](const std::string& stopAt) {
        return env.seedText(*json::dump(later), {"KEELFILL_SEED_STOP_AT=" + stopAt});
    };
    // Every sealed file below the root, staged ones included.
    const auto unreadable = [] {
        std::vector<std::string> files;
        const auto key = AutofillKeyStore::read();
        for (const auto& e : std::filesystem::recursive_directory_iterator(env.root())) {
            const auto name = e.path().filename().string();
            if (!e.is_regular_file() || name == "lock.orrin" || name.starts_with(".commit"))
                continue;
            if (!key || !AutofillContainer::unsealFile(e.path(), *key))
                files.push_back(std::filesystem::relative(e.path(), env.root()).string());
        }
        return files;
    };
    const std::vector<std::string> steps{"staged",
                                         "key",
                                         "marked",
                                         "placed global-autofill",
                                         "retired business-autofill",
                                         "retired business-autofill-passkeys",
                                         "placed zorvex-autofill",
                                         "retired zorvex-autofill-passkeys",
                                         "placed"};
    // A run of an earlier version of the tool wrote its mark as the folder names alone.
    const auto markAsBefore = [] {
        for (const auto& left : std::filesystem::directory_iterator(env.root())) {
            const auto mark = left.path() / ".commit";
            if (!left.path().filename().string().starts_with(".keelfill-seed-") || !std::filesystem::exists(mark))
                continue;
            std::string names;
            std::istringstream lines(keel::test::readFile(mark));
            for (std::string line; std::getline(lines, line);)
                names += line.substr(0, line.find(' ')) + "\n";
            keel::test::writeFile(mark, names);
        }
    };
    for (const auto& step : steps)
        for (const bool olderMark : {false, true}) {
            const std::string at = step + (olderMark ? " (a mark as before)" : "");
            seed();
            const auto killed = run(step);
            EXPECT_EQ(killed.exitCode, -SIGKILL) << at << ": " << killed.err;
            if (olderMark)
                markAsBefore();
            EXPECT_TRUE(AutofillKeyStore::read()) << "killed at " << at;
            EXPECT_EQ(unreadable(), std::vector<std::string>{}) << "killed at " << at;

            const auto next = run("");
            ASSERT_EQ(next.exitCode, 0) << at << ": " << next.err;
            for (const auto& left : std::filesystem::directory_iterator(env.root()))
                EXPECT_FALSE(left.path().filename().string().starts_with(".keelfill-seed-"))
                    << "killed at " << at << ", left behind: " << left.path();
            AutofillSource source;
            ASSERT_EQ(source.records().size(), 1u) << "killed at " << at;
            EXPECT_EQ(source.records()[0].entryId, "n1");
            EXPECT_TRUE(source.passkeys().empty()) << "killed at " << at;
            EXPECT_EQ(unreadable(), std::vector<std::string>{}) << "after the run that followed " << at;
        }
}

// The projection reads every integer as a signed 64-bit one: a larger one would be written wrapped.
TEST(KeelfillSeed, RefusesAnIntegerTheProjectionCannotHoldBeforeWritingAnything) {
    seed();
    const char* inputs[] = {
        R"({"gate": 9223372036854775809})",
        R"({"vaults": [{"tree": "business-autofill", "entries": [{"passwordKey": "PWKEY",
            "data": {"password": {"seal": "pw", "type": 18446744073709551615}}}]}]})",
        R"({"spaces": {"business": [{"id": "W", "vaults": [{"id": "V", "n": 9223372036854775808}]}]}})",
    };
    for (std::string input : inputs) {
        if (const auto at = input.find("PWKEY"); at != std::string::npos)
            input.replace(at, 5, pwKey);
        const auto result = env.seed(json::Value::parse(input));
        EXPECT_EQ(result.exitCode, 2) << input << ": " << result.err;
        EXPECT_NE(result.err.find("larger than the projection can hold"), std::string::npos) << result.err;
        EXPECT_EQ(AutofillSource().records().size(), 5u) << input;
        EXPECT_EQ(AutofillSource().gate(), AutofillGate::biometric) << input;
    }
    // The largest one it holds is written as it is.
    const auto largest = env.seed(json::Value::parse(R"({"gate": 9223372036854775807})"));
    EXPECT_EQ(largest.exitCode, 0) << largest.err;
    EXPECT_EQ(keel::test::readFile(env.root() / "global-autofill" / "lock.orrin"), "9223372036854775807");
}

// A number past 64 bits is read by a JSON parser as floating point; written so, it would make the file unreadable
// (an entry) or be refused as no integer (the gate). Each is refused as 2^63 is, wherever it stands, and so is any
// number written with a fraction or an exponent that stands for an integer the projection would not read back.
TEST(KeelfillSeed, RefusesNumbersPast64BitsWhereverTheyStandBeforeWritingAnything) {
    seed();
    const std::pair<const char*, const char*> places[] = {
        {"the gate", R"({"gate": NUMBER})"},
        {"an entry", R"({"vaults": [{"tree": "business-autofill", "userId": "u", "vaultId": "V",
                         "entries": [{"id": "n", "name": "New", "type": NUMBER,
                                      "data": {"password": "pw", "isDecrypted": "true"}}]}]})"},
        {"a space", R"({"spaces": {"business": [{"id": "W", "vaults": [{"id": "V", "n": NUMBER}]}]}})"},
    };
    const std::pair<const char*, const char*> numbers[] = {
        {"18446744073709551616", "18446744073709551616 is larger than the projection can hold (9223372036854775807)"},
        {"100000000000000000000", "100000000000000000000 is larger than the projection can hold (9223372036854775807)"},
        {"-9223372036854775809", "-9223372036854775809 is smaller than the projection can hold (-9223372036854775808)"},
        {"1e20", "1e20 is larger than the projection can hold (9223372036854775807)"},
        {"-1.5e400", "-1.5e400 is smaller than the projection can hold (-9223372036854775808)"},
        {"9007199254740993.0", "9007199254740993.0 is the integer 9007199254740993, which the projection holds only "
                               "when it is written without a fraction or an exponent"},
    };
    for (const auto& [place, shape] : places) {
        for (const auto& [number, says] : numbers) {
            std::string input = shape;
            input.replace(input.find("NUMBER"), 6, number);
            const auto result = env.seedText(input);
            EXPECT_EQ(result.exitCode, 2) << number << " in " << place << ": " << result.err;
            EXPECT_NE(result.err.find(says), std::string::npos) << number << " in " << place << ": " << result.err;
            AutofillSource source;
            EXPECT_EQ(source.records().size(), 5u) << number << " in " << place;
            EXPECT_EQ(source.spaces().size(), 2u) << number << " in " << place;
            EXPECT_EQ(source.gate(), AutofillGate::biometric) << number << " in " << place;
        }
    }

    // An integer written with a fraction or an exponent that reads back as itself is written as readers take it.
    const std::pair<const char*, std::int64_t> kept[] = {
        {"1.0", 1}, {"12.5e1", 125}, {"-0.0", 0}, {"4503599627370497.0", 4503599627370497}};
    for (const auto& [number, type] : kept) {
        std::string input = places[1].second;
        input.replace(input.find("NUMBER"), 6, number);
        const auto result = env.seedText(input);
        ASSERT_EQ(result.exitCode, 0) << number << ": " << result.err;
        AutofillSource source;
        const auto record = source.find("n");
        ASSERT_TRUE(record) << number;
        EXPECT_EQ(record->type, type) << number;
    }
}

// Anything may make folders in the container without a lock: a folder made at a tree's name while a run replaces the
// projection stops neither the run nor, when the run fails part way, the undo that puts the earlier projection back.
// After every run the projection of the last run that succeeded fills.
TEST(KeelfillSeed, FoldersMadeAtATreesNameMeanwhileStopNeitherTheCommitNorItsUndo) {
    seed(raceProjection("pw-0"));
    std::atomic<bool> racing{true};
    std::vector<std::thread> racers;
    for (const char* tree : {"business-autofill", "zorvex-autofill"})
        racers.emplace_back([&racing, folder = env.root() / tree] {
            while (racing) {
                ::mkdir(folder.c_str(), 0700);
                ::mkdir((folder / "u").c_str(), 0700);
                ::mkdir((folder / "u" / "elsewhere").c_str(), 0700);
            }
        });

    std::string standing = "pw-0";
    for (int run = 1; run <= 24; ++run) {
        const std::string password = "pw-" + std::to_string(run);
        // Every third run fails once it has put the global folder and the cloud tree in place.
        const bool fails = run % 3 == 0;
        std::vector<std::string> environment;
        if (fails)
            environment.push_back("KEELFILL_SEED_FAIL_AT=placed business-autofill");
        const auto result = env.seedText(*json::dump(raceProjection(password)), environment);
        EXPECT_EQ(result.exitCode, fails ? 1 : 0) << "run " << run << ": " << result.err;
        if (result.exitCode == 0)
            standing = password;
        EXPECT_EQ(racePasswords(), std::pair(std::optional(standing), std::optional(standing))) << "after run " << run;
    }
    racing = false;
    for (auto& racer : racers)
        racer.join();
}

// A run that finds another holding the container says that it waits, and waits at most the bound it is given: it
// gives up with exit status 1, or goes on once the other has ended.
TEST(KeelfillSeed, ARunWaitsForAnotherAnnouncedAndBounded) {
    seed(raceProjection("pw-0"));
    const auto seedCommand = [](const std::string& password) {
        const auto input = env.container.path() / (password + ".json");
        keel::test::writeFile(input, *json::dump(raceProjection(password)));
        return env.seedCommand(input.string());
    };
    keel::test::BackgroundProcess holder(seedCommand("pw-held"), {"KEELFILL_SEED_PAUSE_AT=marked"});
    ASSERT_TRUE(holder.waitUntilStopped()) << holder.finish().err;

    const auto gaveUp = env.seedText(*json::dump(raceProjection("pw-late")), {"KEELFILL_SEED_LOCK_WAIT=1"});
    EXPECT_EQ(gaveUp.exitCode, 1) << gaveUp.err;
    EXPECT_NE(gaveUp.err.find("waiting for it (at most 1 s)"), std::string::npos) << gaveUp.err;
    EXPECT_NE(gaveUp.err.find("gave up after 1 s"), std::string::npos) << gaveUp.err;
    EXPECT_EQ(racePasswords(), std::pair(std::optional<std::string>("pw-0"), std::optional<std::string>("pw-0")));

    const auto badBound = env.seedText(*json::dump(raceProjection("pw-late")), {"KEELFILL_SEED_LOCK_WAIT=soon"});
    EXPECT_EQ(badBound.exitCode, 2) << badBound.err;
    EXPECT_NE(badBound.err.find("KEELFILL_SEED_LOCK_WAIT"), std::string::npos) << badBound.err;

    // Told that the other waits, the holder goes on; the other then runs once it has ended.
    keel::test::BackgroundProcess waiter(seedCommand("pw-waited"), {"KEELFILL_SEED_LOCK_WAIT=600"});
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waiter.err().find("waiting for it") == std::string::npos && !waiter.ended()) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the waiting run never said that it waits";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holder.resume();
    const auto held = holder.finish();
    EXPECT_EQ(held.exitCode, 0) << held.err;
    const auto waited = waiter.finish();
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_NE(waited.err.find("waiting for it"), std::string::npos) << waited.err;
    EXPECT_EQ(racePasswords(),
              std::pair(std::optional<std::string>("pw-waited"), std::optional<std::string>("pw-waited")));
}

namespace {

// Every file, folder and link under the folder, with each file's bytes and each link's target; no link followed.
std::map<std::string, std::string> everythingUnder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            found[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else
            found[name] = entry.is_regular_file() ? keel::test::readFile(entry.path()) : "folder";
    }
    return found;
}

// What damages a killed run's leftovers: given its staged folder and a folder outside the container.
using Damage = void (*)(const std::filesystem::path& staged, const std::filesystem::path& outside);

// A backup restored, or the container moved to another disk: the same tree, every inode new.
void copyContainerBack(const std::filesystem::path&, const std::filesystem::path&) {
    const auto copy = env.container.path() / "autofill.copy";
    const auto copied = keel::test::runProcess({"cp", "-a", env.root().string(), copy.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    std::filesystem::remove_all(env.root());
    std::filesystem::rename(copy, env.root());
}

// The mark's lines, each "<name> <inode>", given to `change` as (line number, name, inode) and written back.
template <class Change> void rewriteMark(const std::filesystem::path& staged, Change change) {
    std::istringstream lines(keel::test::readFile(staged / ".commit"));
    std::string rewritten;
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        const auto space = line.find(' ');
        rewritten += change(n, line.substr(0, space), line.substr(space + 1)) + "\n";
    }
    keel::test::writeFile(staged / ".commit", rewritten);
}

void replaceWithFifo(const std::filesystem::path& path) {
    std::filesystem::remove_all(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void markInodesGone(const std::filesystem::path& staged, const std::filesystem::path&) {
    rewriteMark(staged, [](int n, const std::string& name, const std::string&) {
        return fmt::format("{} {}", name, 9'000'000'000'000'000'000ull + static_cast<unsigned long long>(n));
    });
}

void cutMark(const std::filesystem::path& staged, const std::filesystem::path&) {
    const auto text = keel::test::readFile(staged / ".commit");
    keel::test::writeFile(staged / ".commit", text.substr(0, text.size() - 4));
}

void garbleMark(const std::filesystem::path& staged, const std::filesystem::path&) {
    static constexpr char garbage[] = "\x01\xfe not a mark\0 at all\n";
    keel::test::writeFile(staged / ".commit", std::string(garbage, sizeof garbage - 1));
}

void markAFifo(const std::filesystem::path& staged, const std::filesystem::path&) {
    replaceWithFifo(staged / ".commit");
}

void markALinkToZeros(const std::filesystem::path& staged, const std::filesystem::path&) {
    std::filesystem::remove(staged / ".commit");
    std::filesystem::create_symlink("/dev/zero", staged / ".commit");
}

void replacedAFile(const std::filesystem::path& staged, const std::filesystem::path&) {
    std::filesystem::remove_all(staged / ".replaced");
    keel::test::writeFile(staged / ".replaced", "not a folder");
}

void replacedAFifo(const std::filesystem::path& staged, const std::filesystem::path&) {
    replaceWithFifo(staged / ".replaced");
}

// The first tree still staged becomes a link to the folder outside the container.
void stagedTreeLinkedOutside(const std::filesystem::path& staged, const std::filesystem::path& outside) {
    for (const char* tree : {"business-autofill", "zorvex-autofill"})
        if (std::filesystem::is_directory(std::filesystem::symlink_status(staged / tree))) {
            std::filesystem::remove_all(staged / tree);
            std::filesystem::create_directory_symlink(outside, staged / tree);
            return;
        }
    ADD_FAILURE() << "no tree is staged in " << staged;
}

// Kills a run that replaces the race projection of "pw-0" with `input` (that of "pw-1") at the step, and damages what
// it left.
void leaveDamaged(const std::string& step, Damage damage, const std::filesystem::path& outside,
                  const json::Value& input = raceProjection("pw-1")) {
    seed(raceProjection("pw-0"));
    const auto killed = env.seedText(*json::dump(input), {"KEELFILL_SEED_STOP_AT=" + step});
    ASSERT_EQ(killed.exitCode, -SIGKILL) << step << ": " << killed.err;
    const auto staged = stagedFolders();
    ASSERT_EQ(staged.size(), 1u) << step;
    damage(staged[0], outside);
}

} // namespace

// What a killed run leaves may be copied (a backup restored, a move to another disk) or damaged before the next run.
// Whatever it finds, the next run ends: it finishes what it can tell apart, sets aside what it cannot, says which,
// and puts its own projection in place, as does the run after it; nothing outside the container is touched.
TEST(KeelfillSeed, AKilledRunsLeftoversCopiedOrDamagedStopNoLaterRun) {
    keel::test::TempDir outside;
    static constexpr char kept[] = "outside the container\0\n";
    keel::test::writeFile(outside / "keep", std::string(kept, sizeof kept - 1));
    const auto outsideBefore = everythingUnder(outside.path());

    const struct {
        const char* leftover;
        Damage damage;
        const char* says; // in what the next run tells
    } cases[] = {
        {"the container copied back", copyContainerBack, "its folders cannot be told apart"},
        {"the mark's inodes gone", markInodesGone, "its folders cannot be told apart"},
        {"the mark cut mid-line", cutMark, "its mark is cut short"},
        {"the mark garbage", garbleMark, "its mark lists something other than the projection's folders"},
        {"the mark a FIFO", markAFifo, "its mark is not a regular file"},
        {"the mark a link to /dev/zero", markALinkToZeros, "its mark is a link"},
        {".replaced a file", replacedAFile, "its .replaced is not a folder"},
        {".replaced a FIFO", replacedAFifo, "its .replaced is not a folder"},
        {"a staged tree linked outside", stagedTreeLinkedOutside, "is not a folder"},
    };
    for (const auto& c : cases)
        for (const std::string step : {"marked", "placed global-autofill", "placed business-autofill"}) {
            const std::string at = fmt::format("{}, killed at {}", c.leftover, step);
            ASSERT_NO_FATAL_FAILURE(leaveDamaged(step, c.damage, outside.path()));

            const auto next = env.seed(raceProjection("pw-2"));
            EXPECT_EQ(next.exitCode, 0) << at << ": " << next.err;
            EXPECT_NE(next.err.find(c.says), std::string::npos) << at << ": " << next.err;
            EXPECT_TRUE(fillsWith("pw-2")) << at << ": the next run's projection does not fill";
            EXPECT_EQ(stagedFolders(), std::vector<std::filesystem::path>{}) << at;
            EXPECT_EQ(everythingUnder(outside.path()), outsideBefore) << at;
            if (next.exitCode != 0)
                continue;

            const auto after = env.seed(raceProjection("pw-3"));
            EXPECT_EQ(after.exitCode, 0) << at << ", the run after: " << after.err;
            EXPECT_TRUE(fillsWith("pw-3")) << at << ": the projection of the run after does not fill";
            EXPECT_EQ(stagedFolders(), std::vector<std::filesystem::path>{}) << at;
        }
    EXPECT_EQ(everythingUnder(outside.path()), outsideBefore);
}

// A killed run's staged projection that cannot be finished gives back what it had moved aside where the root lacks
// it before it is removed: until the next run's own projection is in place, each login fills with the earlier
// password or the killed run's. A tree that the killed run only removed (its projection had none) may have no other
// copy than the one it had moved aside.
TEST(KeelfillSeed, AStagedProjectionThatCannotBeFinishedGivesBackWhatItHadMovedAside) {
    keel::test::TempDir outside;
    auto withoutZorvex = raceProjection("pw-1");
    withoutZorvex["vaults"].erase(1);
    const struct {
        const char* step;
        Damage damage;
        json::Value killed;     // the projection of the killed run
        const char* fillsCloud; // what each of the two logins fills with after the next run's recovery
        const char* fillsZorvex;
    } cases[] = {
        {"placed global-autofill", garbleMark, raceProjection("pw-1"), "pw-0", "pw-0"},
        {"placed global-autofill", stagedTreeLinkedOutside, raceProjection("pw-1"), "pw-0", "pw-0"},
        {"placed business-autofill", markAFifo, raceProjection("pw-1"), "pw-1", "pw-0"},
        {"retired zorvex-autofill", garbleMark, withoutZorvex, "pw-1", "pw-0"},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(leaveDamaged(c.step, c.damage, outside.path(), c.killed));
        const auto next = env.seedText(*json::dump(raceProjection("pw-2")), {"KEELFILL_SEED_STOP_AT=staged"});
        ASSERT_EQ(next.exitCode, -SIGKILL) << c.step << ": " << next.err;
        EXPECT_NE(next.err.find("it cannot be finished, so it is removed"), std::string::npos) << next.err;
        EXPECT_TRUE(racePasswords() ==
                    std::pair(std::optional<std::string>(c.fillsCloud), std::optional<std::string>(c.fillsZorvex)))
            << "killed at " << c.step << ": the earlier projection does not fill";
    }
}

namespace {

std::uint64_t inodeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

void deleteMark(const std::filesystem::path& staged, const std::filesystem::path&) {
    std::filesystem::remove(staged / ".commit");
}

// The vault file of the zorvex tree that the killed run had still to put in place.
std::filesystem::path stagedZorvexVault(const std::filesystem::path& staged) {
    const auto file = staged / "zorvex-autofill" / "u" / "v";
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << "nothing staged at " << file;
    return file;
}

void emptyStagedVaultFile(const std::filesystem::path& staged, const std::filesystem::path&) {
    keel::test::writeFile(stagedZorvexVault(staged), "");
}

void sealStagedVaultFileWithAnotherKey(const std::filesystem::path& staged, const std::filesystem::path&) {
    auto another = AutofillKeyStore::read().value_or(testKey());
    another[0] ^= 0xff;
    test::writeSealed(stagedZorvexVault(staged), "[]", another);
}

// A backup restored onto a fresh file system, which happens to give the staged folder and the earlier cloud tree the
// numbers that the mark names for the staged folder and for the new cloud tree.
void restoredReusingNumbers(const std::filesystem::path& staged, const std::filesystem::path& outside) {
    copyContainerBack(staged, outside);
    const auto earlierCloudTree = inodeOf(env.root() / "business-autofill");
    const auto stagedFolder = inodeOf(staged);
    rewriteMark(staged, [&](int, const std::string& name, const std::string& inode) {
        if (name == ".")
            return fmt::format(". {}", stagedFolder);
        if (name == "business-autofill")
            return fmt::format("{} {}", name, earlierCloudTree);
        return name + " " + inode;
    });
}

} // namespace

// Each folder of the root is exchanged with its successor in one step: a run killed at any step of its commit leaves
// every login filling with the earlier password or the new one, never with nothing (a missing global folder would take
// the gate file with it and cancel every fill); the next run fills with its own.
TEST(KeelfillSeed, ARunKilledAtAnyStepOfItsCommitLeavesEveryLoginFilling) {
    // The earlier projection also has a tree that the new one has not: the commit only removes it.
    auto earlier = raceProjection("pw-0");
    earlier["vaults"].push_back(
        {{"tree", "business-autofill-passkeys"}, {"userId", "u"}, {"vaultId", "v"}, {"entries", json::Value::array()}});
    std::map<std::string, int> stopsAt; // each folder: how many of its steps stopped the run
    for (const auto& step : stepsOfACommit()) {
        seed(earlier);
        const auto killed = env.seedText(*json::dump(raceProjection("pw-1")), {"KEELFILL_SEED_STOP_AT=" + step});
        if (killed.exitCode == 0) {
            // A step that this commit does not pass ("placed" for a folder only removed, say): the run went through.
            EXPECT_TRUE(step.starts_with("retired ") || step.starts_with("placed "))
                << step << ": the run never got there";
            EXPECT_TRUE(fillsWith("pw-1")) << "the run that did not stop at " << step;
            continue;
        }
        ASSERT_EQ(killed.exitCode, -SIGKILL) << step << ": " << killed.err;
        if (const auto space = step.find(' '); space != std::string::npos)
            ++stopsAt[step.substr(space + 1)];
        const auto [cloud, zorvex] = racePasswords();
        EXPECT_TRUE(fillsWithEither(cloud, "pw-0", "pw-1")) << "killed at " << step << ", the cloud login";
        EXPECT_TRUE(fillsWithEither(zorvex, "pw-0", "pw-1")) << "killed at " << step << ", the zorvex login";

        const auto next = env.seed(raceProjection("pw-2"));
        ASSERT_EQ(next.exitCode, 0) << "killed at " << step << ": " << next.err;
        EXPECT_TRUE(fillsWith("pw-2")) << "the run after the one killed at " << step;
        EXPECT_EQ(stagedFolders(), std::vector<std::filesystem::path>{}) << "killed at " << step;
    }
    // Each folder of either projection has a step of its own, at which the run stopped.
    for (const char* folder : {"global-autofill", "business-autofill", "business-autofill-passkeys", "zorvex-autofill"})
        EXPECT_GE(stopsAt[folder], 1) << "the run never stopped at a step of " << folder;
}

namespace {

// Fills never lock the projection: a fill that comes while runs replace it, one after another, finds each folder of
// the root complete, the earlier one or the new one, whenever it looks.
void fillsBesideRunsThatAlternateTwoProjectionsNeverFail(int runs) {
    seed(raceProjection("pw-a"));
    std::atomic<int> fills{0};
    std::atomic<int> failed{0};
    keelfill::test::readBesideRuns(
        runs, [](int run) { return env.seed(raceProjection(run % 2 == 0 ? "pw-a" : "pw-b")); },
        [&] {
            const auto [cloud, zorvex] = racePasswords();
            if (!fillsWithEither(cloud, "pw-a", "pw-b") || !fillsWithEither(zorvex, "pw-a", "pw-b"))
                ++failed;
            ++fills;
        });
    EXPECT_EQ(failed.load(), 0) << "fills that found no password, of " << fills.load() << " beside " << runs << " runs";
    EXPECT_TRUE(fillsWith("pw-a"));
}

} // namespace

TEST(KeelfillSeed, FillsBesideRunsThatAlternateTwoProjectionsNeverFail) {
    fillsBesideRunsThatAlternateTwoProjectionsNeverFail(underSanitizers ? 40 : 200);
}

// The same on tmpfs, which never gives a new folder the inode of a removed one: the test runs again in a process whose
// temporary folders, the container among them, lie there (the container root is resolved once per process).
TEST(KeelfillSeed, FillsBesideRunsThatAlternateTwoProjectionsNeverFailOnTmpfs) {
    const auto tmpfs = keelfill::test::tmpfsFolder();
    if (!tmpfs)
        GTEST_SKIP() << "/dev/shm is no tmpfs this test can write to";
    if (env.container.path().string().starts_with(tmpfs->string() + "/")) {
        fillsBesideRunsThatAlternateTwoProjectionsNeverFail(underSanitizers ? 20 : 100);
        return;
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const auto result = keel::test::runProcess(
        {"/proc/self/exe", std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()}, {},
        {"TMPDIR=" + tmpfs->string()}, 240);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

// What a killed run leaves may be damaged before the next run: its mark deleted, a vault file that it had still to
// put in place emptied or sealed with another key, or the container restored onto a fresh file system that happens to
// give folders numbers that the mark names. The next run loses no tree: once it has dealt with the leftover, before
// its own commit, each login fills with the earlier password or the killed run's. What it calls finishing is the
// killed run's projection whole.
TEST(KeelfillSeed, ADamagedLeftoverLosesNoTree) {
    keel::test::TempDir outside;
    const std::vector<std::string> beforeTheZorvexTree{"marked", "retired global-autofill", "placed global-autofill",
                                                       "retired business-autofill", "placed business-autofill"};
    auto everyFolder = beforeTheZorvexTree;
    everyFolder.insert(everyFolder.end(), {"retired zorvex-autofill", "placed zorvex-autofill"});
    const struct {
        const char* leftover;
        Damage damage;
        std::vector<std::string> steps; // those of them that the commit passes
        const char* says;               // in what the next run tells
    } cases[] = {
        {"the mark deleted", deleteMark, everyFolder, "an interrupted run had left its projection staged"},
        {"a staged vault file emptied", emptyStagedVaultFile, beforeTheZorvexTree,
         "does not unseal with the container key"},
        {"a staged vault file sealed with another key", sealStagedVaultFileWithAnotherKey, beforeTheZorvexTree,
         "does not unseal with the container key"},
        {"restored with numbers reused",
         restoredReusingNumbers,
         {"marked", "retired global-autofill", "placed global-autofill"},
         "its folders cannot be told apart"},
    };
    for (const auto& c : cases) {
        int stopped = 0;
        for (const auto& step : c.steps) {
            const std::string at = fmt::format("{}, killed at {}", c.leftover, step);
            seed(raceProjection("pw-0"));
            const auto killed = env.seedText(*json::dump(raceProjection("pw-1")), {"KEELFILL_SEED_STOP_AT=" + step});
            if (killed.exitCode == 0)
                continue; // a step that this commit does not pass
            ASSERT_EQ(killed.exitCode, -SIGKILL) << at << ": " << killed.err;
            ++stopped;
            const auto staged = stagedFolders();
            ASSERT_EQ(staged.size(), 1u) << at;
            c.damage(staged[0], outside.path());

            const auto next = env.seedText(*json::dump(raceProjection("pw-2")), {"KEELFILL_SEED_STOP_AT=staged"});
            ASSERT_EQ(next.exitCode, -SIGKILL) << at << ": " << next.err;
            const auto [cloud, zorvex] = racePasswords();
            EXPECT_TRUE(fillsWithEither(cloud, "pw-0", "pw-1")) << at << ", the cloud login";
            EXPECT_TRUE(fillsWithEither(zorvex, "pw-0", "pw-1")) << at << ", the zorvex login";
            EXPECT_NE(next.err.find(c.says), std::string::npos) << at << ": " << next.err;
            if (next.err.find("finishing it") != std::string::npos) {
                EXPECT_TRUE(fillsWith("pw-1")) << at << ": a mix was taken for the killed run's projection";
            }
        }
        EXPECT_GT(stopped, 0) << c.leftover << ": the run stopped at none of the steps";
    }
}
