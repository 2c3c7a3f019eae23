/*
 * Tests AutofillPaths in four areas: sanitizing names used as path parts, the fixed layout of
 * files and trees under the root, the mapping between trees and their raw names, and the listing
 * of vault files in a tree. Paths are compared against env.root(), the root of the shared test
 * environment. The listing test first builds a tree on disk by hand, with hidden, temporary,
 * nested and linked entries.
 */
#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "autofill/store/AutofillPaths.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;
using keelfill::test::projection;

namespace {
using keelfill::test::env;
}

// Each user-perceived character stays as it is if it is an ASCII letter, digit, dash or
// underscore, and becomes one underscore otherwise. An empty name becomes a single underscore, and
// dots are replaced, so ".." cannot climb out of a tree.
TEST(AutofillPaths, SanitizeKeepsOnlyAsciiLettersDigitsDashAndUnderscorePerCharacter) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "_"},
        {"Vault-01_x", "Vault-01_x"},
        {"a/b \u00e9", "a_b__"}, // slash, blank and a precomposed accented letter
        {"e\u0301x", "_x"},      // a letter with a combining mark is one character
        {"a\r\nb", "a_b"},       // CR LF is one character
        {"\u65e5\u672c", "__"},  // non-ASCII letters
        {"..", "__"},
        {"../../etc", "______etc"}, // never a way out of the tree
        {"\U0001F469\u200D\U0001F4BB", "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutofillPaths::sanitize(c.in), c.out) << c.in;
}

// The lock file and the two .wksp files sit in the global-autofill folder. Each allTrees entry
// maps to its raw name in order and back again, and the reverse lookup is exact, refusing other
// case or a trailing slash.
TEST(AutofillPaths, TreeNamesAndLayout) {
    const auto& root = AutofillPaths::root();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, env.root());
    EXPECT_EQ(*AutofillPaths::spaces(), env.root() / "global-autofill" / "spaces.wksp");
    EXPECT_EQ(*AutofillPaths::credentials(), env.root() / "global-autofill" / "credentials.wksp");
    EXPECT_EQ(*AutofillPaths::gate(), env.root() / "global-autofill" / "lock.orrin");

    const char* names[] = {"business-autofill", "business-autofill-passkeys", "zorvex-autofill",
                           "zorvex-autofill-passkeys"};
    for (std::size_t i = 0; i < AutofillPaths::allTrees.size(); ++i) {
        EXPECT_EQ(AutofillPaths::rawValue(AutofillPaths::allTrees[i]), names[i]);
        EXPECT_EQ(AutofillPaths::treeFromRawValue(names[i]), AutofillPaths::allTrees[i]);
    }
    EXPECT_FALSE(AutofillPaths::treeFromRawValue("Business-autofill"));
    EXPECT_FALSE(AutofillPaths::treeFromRawValue("business-autofill/"));

    // vaultFile sanitizes both parts, so the empty first part becomes "_" and the second matches
    // its row in the sanitize table.
    EXPECT_EQ(*AutofillPaths::vaultFile(AutofillPaths::Tree::zorvex, "", "a/b \u00e9"),
              env.root() / "zorvex-autofill" / "_" / "a_b__");
}

// vaultFiles lists regular files at any depth, hidden ones included. It leaves out names ending
// exactly in ".tmp", symlinks to files and empty folders.
TEST(AutofillPaths, VaultFilesFindsRegularFilesAtAnyDepthAndSkipsTemporaryOnes) {
    // Clearing first removes trees from earlier tests, so the listing starts from nothing.
    env.clear();
    EXPECT_TRUE(AutofillPaths::vaultFiles(AutofillPaths::Tree::cloud).empty()); // no folder yet

    const auto tree = env.root() / "business-autofill";
    keel::test::writeFile(tree / "u1" / "v1", "x");
    keel::test::writeFile(tree / "u1" / ".hidden", "x");
    keel::test::writeFile(tree / "u2" / "deep" / "deeper" / "v2", "x");
    keel::test::writeFile(tree / "u1" / "v3.tmp", "x");
    keel::test::writeFile(tree / "u1" / "v3.tmpx", "x");
    std::filesystem::create_directories(tree / "u3" / "empty");
    keel::test::writeFile(env.root() / "outside", "x");
    // The link points at a regular file outside the tree and must not be listed.
    std::filesystem::create_symlink(env.root() / "outside", tree / "u1" / "link");

    const auto found = AutofillPaths::vaultFiles(AutofillPaths::Tree::cloud);
    const std::set<std::filesystem::path> got(found.begin(), found.end());
    // Equal sizes show that no file is listed twice.
    EXPECT_EQ(got.size(), found.size());
    const std::set<std::filesystem::path> want = {tree / "u1" / "v1", tree / "u1" / ".hidden",
                                                  tree / "u2" / "deep" / "deeper" / "v2", tree / "u1" / "v3.tmpx"};
    EXPECT_EQ(got, want);
    // Listing one tree never picks up files from another tree.
    EXPECT_TRUE(AutofillPaths::vaultFiles(AutofillPaths::Tree::zorvex).empty());
    // A link in a tree's place is no tree: what it points to is not read as the tree.
    std::filesystem::create_directory_symlink(tree, env.root() / "zorvex-autofill");
    EXPECT_TRUE(AutofillPaths::vaultFiles(AutofillPaths::Tree::zorvex).empty());
}
