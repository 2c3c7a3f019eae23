/*
 * Checks the JSON-file user defaults. Handles opened for one group through the container
 * environment variable share one owner-only file at the container root, and each read goes back to
 * that file. Values that are not strings, and files that do not parse, read as nothing, and a
 * write replaces a damaged file. Without a container, opening fails unless a custom opener is
 * installed.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/user_defaults/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;

TEST(UserDefaults, OneJsonFileAtTheContainerRootSharedByEveryHandle) {
    keel::test::TempDir container;
    ::setenv("VELLORAN_APP_GROUP_DIR", container.path().c_str(), 1);
    auto first = UserDefaults::open("group.test");
    auto second = UserDefaults::open("group.test");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->string("lastUsedAutofillVault_W1"));
    EXPECT_TRUE(first->setString("lastUsedAutofillVault_W1", "V2"));
    EXPECT_TRUE(first->setString("other", "x"));
    EXPECT_EQ(second->string("lastUsedAutofillVault_W1"), "V2"); // read from the file, not a cache
    EXPECT_TRUE(second->setString("lastUsedAutofillVault_W1", "V3"));
    EXPECT_EQ(first->string("lastUsedAutofillVault_W1"), "V3");
    EXPECT_EQ(first->string("other"), "x");

    const auto file = container.path() / "user-defaults.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means only the owner may read and
    // write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::unsetenv("VELLORAN_APP_GROUP_DIR");
}

TEST(UserDefaults, ValuesOfOtherTypesAndDamagedFilesReadAsNothing) {
    keel::test::TempDir dir;
    const auto file = dir.path() / "user-defaults.json";
    JsonFileUserDefaults defaults(file);
    keel::test::writeFile(file, R"({"n": 3, "s": "text"})");
    // The number under "n" is not converted: string() gives nothing for any non-string value.
    EXPECT_FALSE(defaults.string("n"));
    EXPECT_EQ(defaults.string("s"), "text");
    keel::test::writeFile(file, "{not json");
    EXPECT_FALSE(defaults.string("s"));
    EXPECT_TRUE(defaults.setString("s", "again")); // a damaged file gives way to a good one
    EXPECT_EQ(defaults.string("s"), "again");
}

TEST(UserDefaults, NoContainerMeansTheDefaultsCannotBeOpened) {
    // With the container variable unset and an empty data home, there is no group container to
    // find, so open yields null.
    keel::test::TempDir home;
    ::unsetenv("VELLORAN_APP_GROUP_DIR");
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    EXPECT_EQ(UserDefaults::open("group.absent"), nullptr);

    UserDefaults::setOpener([](std::string_view) { return std::make_shared<MemoryUserDefaults>(); });
    EXPECT_NE(UserDefaults::open("group.absent"), nullptr);
    // An empty opener puts back the default lookup, which again finds no container.
    UserDefaults::setOpener({});
    EXPECT_EQ(UserDefaults::open("group.absent"), nullptr);
}

} // namespace
