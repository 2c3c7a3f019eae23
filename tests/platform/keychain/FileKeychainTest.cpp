/*
 * Runs one keychain contract against a file-backed keychain and a scripted one. The contract
 * covers not found before any add, add refusing duplicates, update never creating, lookups by
 * service and account narrowed by an access group, binary values, and delete. The FileKeychain
 * tests also check file permissions, file names, sharing with another process, and which item a
 * query without a group prefers. The contract function is exported for the Secret Service tests.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/ScriptedKeychain.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::KeychainQuery;

// Views the characters of s as bytes without copying, so s must outlive the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text(const platform::SecretBytes& b) { return std::string(b.begin(), b.end()); }

// Both queries share service and account and differ only in whether an access group is given.
const KeychainQuery kShared{"com.velloran.autofill", "autofillKey", "K4WZ7Q2HPX.workspaceGroup"};
const KeychainQuery kUngrouped{"com.velloran.autofill", "autofillKey", std::nullopt};

// The behaviour every keychain backend must show; run against each one.
void checkKeychainContract(platform::Keychain& k) {
    EXPECT_EQ(k.copyGenericPassword(kShared).status, platform::errSecItemNotFound);
    EXPECT_EQ(k.updateGenericPassword(kShared, bytes("x")), platform::errSecItemNotFound) << "update never creates";
    EXPECT_EQ(k.deleteGenericPassword(kShared), platform::errSecItemNotFound);

    ASSERT_EQ(k.addGenericPassword(kShared, bytes("in the group")), platform::errSecSuccess);
    EXPECT_EQ(k.addGenericPassword(kShared, bytes("again")), platform::errSecDuplicateItem);
    EXPECT_EQ(text(k.copyGenericPassword(kShared).data), "in the group");
    // A query without a group finds the item in its group.
    EXPECT_EQ(text(k.copyGenericPassword(kUngrouped).data), "in the group");
    // Another group does not.
    EXPECT_EQ(k.copyGenericPassword({kShared.service, kShared.account, "OTHER.group"}).status,
              platform::errSecItemNotFound);
    EXPECT_EQ(k.copyGenericPassword({kShared.service, "otherAccount", std::nullopt}).status,
              platform::errSecItemNotFound);

    // The value holds an embedded NUL, and the explicit length of 9 keeps it from being cut at
    // that byte.
    ASSERT_EQ(k.updateGenericPassword(kShared, bytes(std::string("new\0value", 9))), platform::errSecSuccess);
    const auto read = k.copyGenericPassword(kShared);
    EXPECT_EQ(read.status, platform::errSecSuccess);
    EXPECT_EQ(text(read.data), std::string("new\0value", 9)) << "binary values survive";

    EXPECT_EQ(k.deleteGenericPassword(kShared), platform::errSecSuccess);
    EXPECT_EQ(k.copyGenericPassword(kUngrouped).status, platform::errSecItemNotFound);
}

TEST(FileKeychain, KeepsTheKeychainContract) {
    keel::test::TempDir dir;
    platform::FileKeychain k(dir / "keychain");
    checkKeychainContract(k);
}

// An account made of dots and separators must not shape the file name. Exactly one file appears,
// and its name does not contain the account text. The folder is owner-only (0700) and so is the
// file (0600).
TEST(FileKeychain, ItemFilesArePrivateAndNameNoSecret) {
    keel::test::TempDir dir;
    platform::FileKeychain k(dir / "keychain");
    ASSERT_EQ(k.addGenericPassword({"svc", "../../escape", std::nullopt}, bytes("v")), platform::errSecSuccess);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "keychain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "keychain")) {
        ++files;
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(e.path().filename().string().find("escape"), std::string::npos);
    }
    EXPECT_EQ(files, 1);
}

TEST(FileKeychain, AnotherProcessSeesTheItems) {
    keel::test::TempDir dir;
    // The child writes and exits with 0 only on success, and _exit skips the test framework's
    // teardown in the child. The parent then reads through a new keychain opened on the same
    // folder.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::FileKeychain writer(dir / "keychain");
        ::_exit(writer.addGenericPassword(kShared, bytes("from the app")) == platform::errSecSuccess ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    platform::FileKeychain reader(dir / "keychain");
    EXPECT_EQ(text(reader.copyGenericPassword(kShared).data), "from the app");
}

// When both a grouped and an ungrouped item exist, a query without a group reads the ungrouped
// one, while the grouped query still reads its own.
TEST(FileKeychain, PrefersTheUngroupedItemForAQueryWithoutGroup) {
    keel::test::TempDir dir;
    platform::FileKeychain k(dir / "keychain");
    ASSERT_EQ(k.addGenericPassword(kShared, bytes("grouped")), platform::errSecSuccess);
    ASSERT_EQ(k.addGenericPassword(kUngrouped, bytes("plain")), platform::errSecSuccess);
    EXPECT_EQ(text(k.copyGenericPassword(kUngrouped).data), "plain");
    EXPECT_EQ(text(k.copyGenericPassword(kShared).data), "grouped");
}

TEST(ScriptedKeychain, AnswersWithTheScriptedStatusAndRecordsCalls) {
    platform::ScriptedKeychain k;
    checkKeychainContract(k);
    ASSERT_EQ(k.addGenericPassword(kUngrouped, bytes("v")), platform::errSecSuccess);
    // The script returns a status to force for a call, or nullopt to let normal behaviour run.
    // Here only copies that name a group are refused.
    k.setScript([](auto op, const KeychainQuery& q) -> std::optional<platform::OSStatus> {
        if (op == platform::ScriptedKeychain::Operation::copy && q.accessGroup)
            return platform::errSecMissingEntitlement;
        return std::nullopt;
    });
    EXPECT_EQ(k.copyGenericPassword(kShared).status, platform::errSecMissingEntitlement);
    EXPECT_EQ(text(k.copyGenericPassword(kUngrouped).data), "v");
    const auto calls = k.calls();
    // The last two calls are the grouped copy and then the ungrouped one, and each call keeps the
    // query it was given.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].query.accessGroup, kShared.accessGroup);
}

} // namespace

// Exposed for the Secret Service test in this program.
void checkKeychainContractForSecretService(platform::Keychain& k) { checkKeychainContract(k); }
