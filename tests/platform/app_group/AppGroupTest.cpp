/*
 * Tests `platform::appGroupContainer`, which maps a group id to a folder. The
 * `VELLORAN_APP_GROUP_DIR` override wins, then the id's folder under `XDG_DATA_HOME` if it exists,
 * then the same under `HOME/.local/share`. Ids that are empty, dot names or paths give no folder.
 * The fixture clears the three variables before each test and restores them after, so each test
 * sees only what it sets.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/app_group/AppGroup.h"
#include "tests/support/TestSupport.h"

namespace {

// Each case sets the environment it needs; the original is put back afterwards.
class AppGroup : public ::testing::Test {
protected:
    // An unset variable is saved as nullopt so that `TearDown` can unset it again rather than set
    // it empty.
    void SetUp() override {
        for (const char* name : {"VELLORAN_APP_GROUP_DIR", "XDG_DATA_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    // A fresh temporary folder for each test, because gtest builds a new fixture per test.
    keel::test::TempDir dir_;
};

TEST_F(AppGroup, TheOverrideFolderWins) {
    ::setenv("VELLORAN_APP_GROUP_DIR", (dir_ / "override").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    std::filesystem::create_directories(dir_ / "group.velloran");
    // The override is returned even though that folder was never created and the group folder
    // under the data home exists.
    EXPECT_EQ(platform::appGroupContainer("group.velloran"), dir_ / "override");
}

TEST_F(AppGroup, TheDataFolderOfTheGroupWhenItExists) {
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    // The group folder must exist; until then no container is reported.
    EXPECT_EQ(platform::appGroupContainer("group.velloran"), std::nullopt) << "absent until the app created it";
    std::filesystem::create_directories(dir_ / "group.velloran");
    EXPECT_EQ(platform::appGroupContainer("group.velloran"), dir_ / "group.velloran");
}

TEST_F(AppGroup, FallsBackToHomeAndRejectsPathsAsIds) {
    ::setenv("HOME", dir_.path().c_str(), 1);
    std::filesystem::create_directories(dir_ / ".local/share/group.velloran");
    EXPECT_EQ(platform::appGroupContainer("group.velloran"), dir_ / ".local/share/group.velloran");
    // Each of these is refused whatever folders exist.
    for (const char* bad : {"", ".", "..", "../group.velloran", "a/b"})
        EXPECT_EQ(platform::appGroupContainer(bad), std::nullopt) << bad;
}

} // namespace
