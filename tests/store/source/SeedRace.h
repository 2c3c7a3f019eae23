#pragma once

// The projections the seed tool's tests replace one another with, and what a fill finds in them meanwhile.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "autofill/store/AutofillGate.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/support/Json.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/support/FuseMount.h"
#include "tests/support/ProjectionBuilder.h"

namespace keelfill::test {

// A run under the sanitizers takes several times as long.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underSanitizers = true;
#elif defined(__has_feature)
inline constexpr bool underSanitizers = __has_feature(address_sanitizer);
#else
inline constexpr bool underSanitizers = false;
#endif

// A projection whose two logins, one in a cloud tree and one in a zorvex tree, fill with `password`. Its gate is open
// (0), so that a fill that finds no gate file (the global folder missing) is cancelled.
inline json::Value raceProjection(const std::string& password) {
    return ProjectionBuilder()
        .vault("business-autofill", "u", "v",
               json::Value::array({login("c-" + password, "Race", "race.example", userAndPassword("racer", password))}))
        .vault(
            "zorvex-autofill", "u", "v",
            json::Value::array({{{"entryId", "z-" + password},
                                 {"vaultId", "v"},
                                 {"name", "Track"},
                                 {"url", "track.example"},
                                 {"data", {{"username", "racer"}, {"password", password}, {"isDecrypted", "true"}}}}}))
        .description();
}

// The password each of the two logins of a race projection fills with, as a new source reads them. A fill needs the
// gate open: where the gate file is missing the strictest gate holds, and each fill is cancelled (nothing).
inline std::pair<std::optional<std::string>, std::optional<std::string>> racePasswords() {
    AutofillSource source;
    if (source.gate() != AutofillGate::none)
        return {};
    const auto fill = [&](const char* host) -> std::optional<std::string> {
        const auto record = source.selectForSilentFill(host);
        return record ? secretText(record->password) : std::nullopt;
    };
    return {fill("race.example"), fill("track.example")};
}

// Whether both logins of a race projection fill with `password`, as a new source reads them.
inline bool fillsWith(const std::string& password) {
    return racePasswords() == std::pair(std::optional(password), std::optional(password));
}

// The staged folders under the root.
inline std::vector<std::filesystem::path> stagedFolders() {
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        if (entry.path().filename().string().starts_with(".keelfill-seed-"))
            left.push_back(entry.path());
    return left;
}

// The entries of the root that a run of the tool made for itself and left behind: staged or set aside.
inline std::vector<std::filesystem::path> leftBehind() {
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        if (entry.path().filename().string().starts_with(".keelfill-"))
            left.push_back(entry.path());
    return left;
}

// Whether the login fills with one of the two passwords; said without the password in a failure message.
inline testing::AssertionResult fillsWithEither(const std::optional<std::string>& filled, const char* earlier,
                                                const char* later) {
    if (filled == earlier || filled == later)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it fills with " << (filled ? "another password" : "nothing");
}

// Every step at which a run may stop from the moment it has staged its projection: each folder of the root is either
// exchanged with its successor ("placed") or only removed ("retired"), and the run passes the step that applies (where
// the file system cannot exchange in one step, a folder that replaces one passes both: the earlier one retired first).
inline std::vector<std::string> stepsOfACommit() {
    std::vector<std::string> steps{"staged", "key", "marked"};
    for (const char* folder : {"global-autofill", "business-autofill", "business-autofill-passkeys", "zorvex-autofill",
                               "zorvex-autofill-passkeys"}) {
        steps.push_back(std::string("retired ") + folder);
        steps.push_back(std::string("placed ") + folder);
    }
    steps.push_back("placed");
    return steps;
}

// A cloud passkey of user cu1 for shared.example, its private key sealed with loginKey.
inline json::Value cloudPasskey(const std::string& id, const std::string& name, const std::string& credentialId,
                                const std::string& privateKey) {
    return {{"id", id},
            {"name", name},
            {"username", "cu1"},
            {"passkeyID", credentialId},
            {"userHandle", "Y3Ux"},
            {"url", "shared.example"},
            {"passwordKey", loginKey},
            {"privateKey", sealed(privateKey)}};
}

// The zorvex passkey zp of user zu1 for shared.example.
inline json::Value zorvexPasskey(const std::string& name) {
    return {{"entryId", "zp"},           {"vaultId", "ZV"},        {"name", name},
            {"username", "zu1"},         {"passkeyID", "AQID"},    {"userHandle", "enUx"},
            {"privateKey", "plain-key"}, {"url", "shared.example"}};
}

// Run `run` of a series of projections of two workspaces that replace one another. The cloud login c1 (user cu1)
// and the zorvex login z1 (user zu1) share a site, and so do the cloud login c2 (user cu2), whose password the server
// holds, and the zorvex login z2 (user zu2). Each cloud tree has two vault files, the one with c1 and the one with c2,
// the one with the passkey p1 and the one with p2. The cloud password tree's files lie in a folder of the run's own
// ("user-<run>"), so that a file that one run's listing names is not there in another run's tree; the cloud passkey
// tree's keep their names from run to run, so that a read spanning runs can find files of two of them. Every entry's
// name ends with the run ("c1 run 3"), and so does every password ("c1-pw-3").
inline json::Value twoWorkspaceRun(int run) {
    const std::string n = std::to_string(run);
    const std::string cloudUser = "user-" + n;
    const auto cloudPasskeyOfRun = [&](const std::string& id, const std::string& credentialId) {
        return cloudPasskey(id, id + " run " + n, credentialId, "key-" + n);
    };
    return ProjectionBuilder()
        .vault("business-autofill", cloudUser, "V1",
               json::Value::array({login("c1", "c1 run " + n, "shared.example", userAndPassword("cu1", "c1-pw-" + n))}))
        .vault("business-autofill", cloudUser, "V2",
               json::Value::array(
                   {login("c2", "c2 run " + n, "held.example",
                          {{"username", "cu2"}, {"resolvePassword", "R-2"}, {"password", sealed("held")}})}))
        .vault("zorvex-autofill", "zu", "ZV",
               json::Value::array({zorvexLogin("z1", "ZV", "z1 run " + n, "shared.example", "zu1", "z1-pw-" + n),
                                   zorvexLogin("z2", "ZV", "z2 run " + n, "held.example", "zu2", "z2-pw-" + n)}))
        .vault("business-autofill-passkeys", "cu", "V1",
               json::Value::array({cloudPasskeyOfRun("p1", "0f8fad5b-d9cb-469f-a165-70867728950e")}))
        .vault("business-autofill-passkeys", "cu", "V2",
               json::Value::array({cloudPasskeyOfRun("p2", "7c9e6679-7425-40de-944b-e07fc1f90ae7")}))
        .vault("zorvex-autofill-passkeys", "zu", "ZV", json::Value::array({zorvexPasskey("zp run " + n)}))
        .description();
}

// The logins of a projection whose two password trees share a site, one login in each: a fill of that site without an
// id has no one login to give, and a fill of either by its id must never give the other.
struct Login {
    const char* id;
    const char* site;
    const char* user;
    const char* password; // in run n: password + n
};
inline constexpr Login c1{"c1", "shared.example", "cu1", "c1-pw-"};
inline constexpr Login c3{"c3", "other.example", "cu3", "c3-pw-"};
inline constexpr Login z1{"z1", "shared.example", "zu1", "z1-pw-"};
inline constexpr Login z2{"z2", "solo.example", "zu2", "z2-pw-"};
inline constexpr Login cloudLogins[] = {c1, c3};
inline constexpr Login zorvexLogins[] = {z1, z2};
inline constexpr Login allLogins[] = {c1, c3, z1, z2};

// Run `run` of the projection: a cloud password tree (vault V1 with c1, V2 with c3), a zorvex one (z1 and z2), and a
// passkey tree of each kind. Only the passwords change from run to run, so every run publishes the same identities.
inline json::Value splitSiteRun(int run) {
    const std::string n = std::to_string(run);
    const auto cloudEntry = [&](const Login& l) {
        return login(l.id, l.id, l.site, userAndPassword(l.user, l.password + n));
    };
    const auto zorvexEntry = [&](const Login& l) {
        return zorvexLogin(l.id, "ZV", l.id, l.site, l.user, l.password + n);
    };
    auto p1 = cloudPasskey("p1", "p1", "0f8fad5b-d9cb-469f-a165-70867728950e", "key-" + n);
    p1["data"] = {{"Credentials", {{"PasskeyRpID", "shared.example"}}}};
    auto zp = zorvexPasskey("zp");
    zp["data"] = {{"Credentials", {{"PasskeyRpID", "solo.example"}}}};
    return ProjectionBuilder()
        .vault("business-autofill", "user-0", "V1", json::Value::array({cloudEntry(c1)}))
        .vault("business-autofill", "user-0", "V2", json::Value::array({cloudEntry(c3)}))
        .vault("zorvex-autofill", "zu", "ZV", json::Value::array({zorvexEntry(z1), zorvexEntry(z2)}))
        .vault("business-autofill-passkeys", "cu", "V1", json::Value::array({p1}))
        .vault("zorvex-autofill-passkeys", "zu", "ZV", json::Value::array({zp}))
        .description();
}

// Where the container's renames go: where the flags are taken; where a preloaded library refuses them
// (NoRenameFlags.c); where a FUSE mount refuses them, as NFS does.
enum class Renames { withFlags, flagsRefusedByAPreloadedLibrary, onAFuseMount };

inline std::string caseName(const testing::TestParamInfo<Renames>& info) {
    switch (info.param) {
    case Renames::withFlags:
        return "WithFlags";
    case Renames::flagsRefusedByAPreloadedLibrary:
        return "FlagsRefusedByAPreloadedLibrary";
    case Renames::onAFuseMount:
        return "OnAFuseMount";
    }
    return "Unknown";
}

// A test for each place a container's renames can go: the container emptied first, on a FUSE mount where asked (the
// test skipped with the reason where none can be made here), and the variables that have keelfill-seed's renames go
// there.
class ContainerRenames : public testing::TestWithParam<Renames> {
protected:
    void SetUp() override {
        env.clear();
        if (GetParam() == Renames::onAFuseMount)
            if (const auto why = fuse_.mount(env.root()))
                GTEST_SKIP() << *why;
    }

    // The environment of a run ("NAME=value") with what makes its renames go where the test says.
    std::vector<std::string> renamesGoThere(std::vector<std::string> environment) const {
        if (GetParam() == Renames::flagsRefusedByAPreloadedLibrary)
            environment.push_back(std::string("LD_PRELOAD=") + KEEL_NO_RENAME_FLAGS);
        return environment;
    }

private:
    keel::test::FuseMount fuse_;
};

// Runs `read()` on two threads over and over while `seed(run)` makes runs 1 to `runs` back to back, each to its end;
// a run that fails is a failure of the test and ends the runs.
template <class Seed, class Read> void readBesideRuns(int runs, Seed seed, Read read) {
    std::atomic<bool> running{true};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (running)
                read();
        });
    for (int run = 1; run <= runs; ++run) {
        const auto result = seed(run);
        if (result.exitCode != 0) {
            ADD_FAILURE() << "run " << run << ": " << result.err;
            break;
        }
    }
    running = false;
    for (auto& reader : readers)
        reader.join();
}

// The variables that make a reader with tests/support/SeedBetweenOpens.c preloaded have the stand-in replace the
// projection in `container` while it reads the tree: before each open of the tree's vault files counted in `at`
// ("1,3"), and after each listing of the tree's folder counted in `listed` has begun, a run writes the next of
// twoWorkspaceRun(1), twoWorkspaceRun(2), ... (at most 8), whose inputs go into the folder `inputs`.
inline std::vector<std::string> runsBetweenOpens(const std::filesystem::path& inputs,
                                                 const std::filesystem::path& container, const std::string& tree,
                                                 const std::string& at, const std::string& listed = "") {
    for (int run = 1; run <= 8; ++run)
        keel::test::writeFile(inputs / ("run-" + std::to_string(run) + ".json"), *json::dump(twoWorkspaceRun(run)));
    std::string command;
    for (const auto& argument : env.seedCommand((inputs / "run-{}.json").string(), container))
        command += argument + "\n";
    return {"KEEL_RUNS_TREE=" + tree, "KEEL_RUNS_AT=" + at, "KEEL_RUNS_LISTED=" + listed,
            "KEEL_RUNS_COMMAND=" + command};
}

// The folder on tmpfs, for tests that compare file systems: tmpfs never gives a new folder the inode of a removed
// one, ext4 (where the temp folders lie here) does. Nothing when /dev/shm is not a tmpfs one can write to.
inline std::optional<std::filesystem::path> tmpfsFolder() {
    struct statfs fs {};
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC || ::access("/dev/shm", W_OK) != 0)
        return std::nullopt;
    return std::filesystem::path("/dev/shm");
}

// The run of twoWorkspaceRun whose cloud password tree stands in the container (-1: none, or not one of them).
inline int cloudTreeRun(const std::filesystem::path& container) {
    std::error_code ec;
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(container / "autofill" / "business-autofill", ec))
        folders.push_back(entry.path().filename().string());
    if (folders.size() != 1 || !folders[0].starts_with("user-"))
        return -1;
    return std::stoi(folders[0].substr(5));
}

} // namespace keelfill::test
