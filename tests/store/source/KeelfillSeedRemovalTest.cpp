// What keelfill-seed cannot remove, run as an ordinary user: a folder that another user owns (a save or a run once made
// with sudo leaves one) or one made read-only, inside the projection or inside what a killed run left. It never wedges
// a later run: the run says what it could not remove and why, sets it aside in the container, puts its own projection
// in place, and later runs try again until the folder's permissions let it go.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "tests/store/ProjectionAtStart.h"
#include "tests/store/source/SeedRace.h"

using namespace keelfill;
using keelfill::test::env;
using keelfill::test::fillsWith;
using keelfill::test::leftBehind;
using keelfill::test::raceProjection;
using keelfill::test::stagedFolders;

namespace {

// Runs the tool as an ordinary user would: as `nobody` when the tests run as root (whom permissions do not stop), from
// a copy of the program and its cipher library that `nobody` can reach wherever the build folder is; with the
// container and the keychain folder given to that user for the test's length.
class AsUser {
public:
    AsUser() {
        for (const char* file : {"keelfill-seed", "libVelloranCrypto.so"})
            std::filesystem::copy_file(keel::test::binDir() / file, tools_ / file);
        ::chmod(tools_.path().c_str(), 0755);
        if (!asRoot)
            return;
        const passwd* user = ::getpwnam("nobody");
        const group* users = ::getgrnam("nogroup");
        if (!user || !users)
            return;
        uid_ = user->pw_uid;
        gid_ = users->gr_gid;
        giveAll(env.container.path(), uid_, gid_);
        giveAll(env.keychainDir.path(), uid_, gid_);
    }
    // The folders go with the test's temporary ones, whatever a case left read-only.
    ~AsUser() {
        openAll(env.container.path());
        if (asRoot) {
            giveAll(env.container.path(), 0, 0);
            giveAll(env.keychainDir.path(), 0, 0);
        }
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;

    // Why the tool cannot be run as an ordinary user here, or nothing when it can.
    std::optional<std::string> unusable() const {
        if (asRoot && uid_ == 0)
            return "there is no user nobody (group nogroup) to run the tool as";
        const auto help = keel::test::runProcess(command("--help"));
        if (help.exitCode != 0)
            return fmt::format("the tool does not start as {}: {}", asRoot ? "nobody" : "this user", help.err);
        return std::nullopt;
    }

    keel::test::ProcessResult seed(const json::Value& input, const std::vector<std::string>& environment = {}) const {
        return keel::test::runProcess(command("-"), *json::dump(input), environment);
    }

    // Every folder under the path writable by its owner again, and the user's again where root had taken it.
    void letGo(const std::filesystem::path& path) const {
        openAll(path);
        if (asRoot)
            giveAll(path, uid_, gid_);
    }

    static inline const bool asRoot = ::geteuid() == 0;

private:
    static void openAll(const std::filesystem::path& path) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (std::filesystem::is_directory(it->symlink_status(ec)))
                ::chmod(it->path().c_str(), 0700);
    }

    static void giveAll(const std::filesystem::path& path, uid_t uid, gid_t gid) {
        std::error_code ec;
        ::lchown(path.c_str(), uid, gid);
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            ::lchown(it->path().c_str(), uid, gid);
    }

    std::vector<std::string> command(const std::string& last) const {
        std::vector<std::string> argv;
        if (asRoot)
            argv = {"setpriv", fmt::format("--reuid={}", uid_), fmt::format("--regid={}", gid_), "--clear-groups",
                    "--"};
        for (const auto& arg :
             {(tools_ / "keelfill-seed").string(), std::string("--container"), env.container.path().string(),
              std::string("--keychain"), env.keychainDir.path().string(), last})
            argv.push_back(arg);
        return argv;
    }

    keel::test::TempDir tools_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Each "cannot remove <path>: <reason>" that the run said, as (path, reason); the reason runs to the end of the line.
std::vector<std::pair<std::string, std::string>> cannotRemove(const std::string& err) {
    std::vector<std::pair<std::string, std::string>> said;
    static constexpr std::string_view lead = "cannot remove ";
    for (auto at = err.find(lead); at != std::string::npos; at = err.find(lead, at + 1)) {
        const auto end = std::min(err.find('\n', at), err.size());
        const auto rest = std::string_view(err).substr(at + lead.size(), end - at - lead.size());
        const auto colon = rest.find(": ");
        said.emplace_back(std::string(rest.substr(0, colon)),
                          colon == std::string_view::npos ? std::string() : std::string(rest.substr(colon + 2)));
    }
    return said;
}

// The projection the runs start from: the race projection, and a tree that the next projection does not have, which a
// killed run leaves in its .replaced.
json::Value earlierProjection() {
    auto earlier = raceProjection("pw-0");
    earlier["vaults"].push_back(
        {{"tree", "business-autofill-passkeys"}, {"userId", "u"}, {"vaultId", "v"}, {"entries", json::Value::array()}});
    return earlier;
}

} // namespace

// A run that cannot remove something says what and why, and sets it aside; no later run is refused for it, each puts
// its own projection in place, and once the permissions let it go a later run removes it.
TEST(KeelfillSeedAsUser, WhatARunCannotRemoveWedgesNoLaterRun) {
    AsUser user;
    if (const auto why = user.unusable())
        GTEST_SKIP() << *why;

    const std::string denied = std::strerror(EACCES);
    const struct {
        const char* what;
        bool leftover;        // in what a killed run left, rather than in the projection in place
        const char* relative; // the folder made so, below the root or the leftover
        bool rootOwned;       // owned by root (with all in it) rather than made read-only
    } cases[] = {
        {"a folder inside the projection owned by root", false, "business-autofill/u", true},
        {"a folder inside the projection read-only", false, "business-autofill/u", false},
        {"the leftover read-only", true, "", false},
        {"the leftover's .replaced read-only", true, ".replaced", false},
        {"a staged tree of the leftover read-only", true, "zorvex-autofill", false},
        {"a folder inside the leftover's .replaced read-only", true, ".replaced/business-autofill-passkeys", false},
        {"the whole leftover owned by root", true, "", true},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        if (c.rootOwned && !AsUser::asRoot) {
            skipped.push_back(c.what);
            continue;
        }
        env.clear();
        const auto first = user.seed(earlierProjection());
        ASSERT_EQ(first.exitCode, 0) << c.what << ": " << first.err;
        std::filesystem::path target = env.root() / c.relative;
        if (c.leftover) {
            // Killed once the global folder and the cloud tree are in place and the passkeys tree is in .replaced,
            // the zorvex tree still staged.
            const auto killed =
                user.seed(raceProjection("pw-1"), {"KEELFILL_SEED_STOP_AT=retired business-autofill-passkeys"});
            ASSERT_EQ(killed.exitCode, -SIGKILL) << c.what << ": " << killed.err;
            const auto staged = stagedFolders();
            ASSERT_EQ(staged.size(), 1u) << c.what;
            target = staged[0] / c.relative;
        }
        ASSERT_TRUE(std::filesystem::is_directory(target)) << c.what << ": " << target;
        if (c.rootOwned) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(target))
                ::lchown(entry.path().c_str(), 0, 0);
            ::lchown(target.c_str(), 0, 0);
        } else {
            ::chmod(target.c_str(), 0500);
        }

        bool said = false;
        for (int run = 1; run <= 3; ++run) {
            const std::string at = fmt::format("{}, run {}", c.what, run);
            const auto result = user.seed(raceProjection(fmt::format("pw-1{}", run)));
            EXPECT_EQ(result.exitCode, 0) << at << ": " << result.err;
            EXPECT_EQ(stagedFolders(), std::vector<std::filesystem::path>{}) << at;
            for (const auto& left : leftBehind())
                EXPECT_NE(result.err.find(left.string()), std::string::npos)
                    << at << ": left " << left << " without a word: " << result.err;
            for (const auto& [path, reason] : cannotRemove(result.err)) {
                said = true;
                EXPECT_TRUE(reason.starts_with(denied)) << at << ": no reason given for " << path << ": " << result.err;
                EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)))
                    << at << ": said that it could not remove " << path << ", which is not there";
            }
        }
        EXPECT_TRUE(said) << c.what << ": no run said what it could not remove";
        EXPECT_FALSE(leftBehind().empty()) << c.what << ": nothing was left behind";
        EXPECT_TRUE(fillsWith("pw-13")) << c.what << ": the last run's projection does not fill";

        // Once the user has put the permissions right, the next run removes what was set aside.
        user.letGo(env.root());
        const auto after = user.seed(raceProjection("pw-14"));
        EXPECT_EQ(after.exitCode, 0) << c.what << ", once let go: " << after.err;
        EXPECT_EQ(leftBehind(), std::vector<std::filesystem::path>{}) << c.what << ", once let go: " << after.err;
        EXPECT_TRUE(fillsWith("pw-14")) << c.what << ", once let go";
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not run as root, so these cases were left out: "
                     << fmt::format("{}", fmt::join(skipped, "; "));
}

// A tree in place that cannot itself be moved (made read-only) is the one thing that stops a run: it exits 1, says
// what and why, and the earlier projection stays whole, as the undo leaves it.
TEST(KeelfillSeedAsUser, ATreeInPlaceThatCannotBeMovedLeavesTheEarlierProjection) {
    AsUser user;
    if (const auto why = user.unusable())
        GTEST_SKIP() << *why;
    env.clear();
    const auto first = user.seed(raceProjection("pw-0"));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto tree = env.root() / "business-autofill";
    ::chmod(tree.c_str(), 0500);

    const auto refused = user.seed(raceProjection("pw-1"));
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find(fmt::format("in place of {}: {}", tree.string(), std::strerror(EACCES))),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(fillsWith("pw-0"));
    EXPECT_EQ(leftBehind(), std::vector<std::filesystem::path>{}) << refused.err;

    ::chmod(tree.c_str(), 0700);
    const auto after = user.seed(raceProjection("pw-2"));
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_TRUE(fillsWith("pw-2"));
}
