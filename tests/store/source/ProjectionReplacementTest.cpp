// The note of the projection's replacements that readers look at before and after reading the trees: what it admits
// at a folder's place, how its count moves, and that anything but a note of ours sealed with the key reads as a note
// that cannot be read (which readers take as a replacement that could be anywhere).

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "autofill/store/ProjectionReplacement.h"
#include "platform/Descriptor.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;
using keelfill::test::env;
using keelfill::test::testKey;
using Note = ProjectionReplacement::Note;

namespace {

std::optional<Note> readNote() {
    const platform::Descriptor root(::open(env.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(root);
    return ProjectionReplacement::read(root.get(), testKey());
}

std::filesystem::path noteFile() {
    return env.root() / ProjectionReplacement::fileName;
}

} // namespace

TEST(ProjectionReplacement, ANoteAdmitsOnlyTheTwoFoldersOfATreeItBringsIn) {
    const Note none;
    EXPECT_TRUE(none.admits("business-autofill", std::nullopt));
    const Note underWay{3, {{"business-autofill", {11, 12}}}};
    EXPECT_TRUE(underWay.admits("business-autofill", 11));
    EXPECT_TRUE(underWay.admits("business-autofill", 12));
    EXPECT_FALSE(underWay.admits("business-autofill", 13)) << "an empty folder made in its place, or one a save made";
    EXPECT_FALSE(underWay.admits("business-autofill", std::nullopt)) << "nothing in its place";
    EXPECT_TRUE(underWay.admits("zorvex-autofill", std::nullopt)) << "a tree it does not bring in is only removed";
    const Note ended{4, {}};
    EXPECT_TRUE(ended.admits("business-autofill", std::nullopt));
}

TEST(ProjectionReplacement, EachBeginningAndEndMovesTheCountToItsParity) {
    const struct {
        std::optional<Note> earlier;
        std::uint64_t begun, ended;
    } cases[] = {
        {std::nullopt, 1, 2}, // a note that cannot be read
        {Note{0, {}}, 1, 2},
        {Note{3, {{"zorvex-autofill", {5}}}}, 5, 4}, // an interrupted replacement
        {Note{4, {}}, 5, 6},
    };
    for (const auto& c : cases) {
        const auto begun = ProjectionReplacement::begun(c.earlier, {{"business-autofill", {7}}});
        EXPECT_EQ(begun.count, c.begun);
        EXPECT_TRUE(begun.underWay());
        EXPECT_EQ(ProjectionReplacement::ended(c.earlier), (Note{c.ended, {}}));
    }
}

TEST(ProjectionReplacement, OnlyANoteOfOursSealedWithTheKeyReads) {
    env.clear();
    std::filesystem::create_directories(env.root());
    EXPECT_EQ(readNote(), Note{}) << "no note: no replacement ever";

    const Note note{7, {{"business-autofill", {21, 22}}, {"global-autofill", {23}}}};
    keel::test::writeFile(noteFile(), *ProjectionReplacement::seal(note, testKey()));
    EXPECT_EQ(readNote(), note);

    const char* notNotes[] = {
        R"({"count":-1,"incoming":{}})",
        R"({"count":"1","incoming":{}})",
        R"({"count":1.5,"incoming":{}})",
        R"({"count":1,"incoming":[]})",
        R"({"count":1,"incoming":{"business-autofill":["21"]}})",
        R"({"count":1,"incoming":{"../business-autofill":[21]}})",
        R"({"count":2,"incoming":{"business-autofill":[21]}})",
        R"({"count":2})",
        R"({"count":2,"incoming":{},"more":1})",
        R"([2])",
        "not JSON",
    };
    for (const char* text : notNotes) {
        keelfill::test::writeSealed(noteFile(), text, testKey());
        EXPECT_EQ(readNote(), std::nullopt) << text;
    }
    keelfill::test::writeSealed(noteFile(), R"({"count":2,"incoming":{}})", testKey(0x22));
    EXPECT_EQ(readNote(), std::nullopt) << "sealed with another key";
    keel::test::writeFile(noteFile(), R"({"count":2,"incoming":{}})");
    EXPECT_EQ(readNote(), std::nullopt) << "not sealed";
    std::filesystem::remove(noteFile());
    std::filesystem::create_symlink(env.root() / "elsewhere", noteFile());
    EXPECT_EQ(readNote(), std::nullopt) << "a link in its place";
    std::filesystem::remove(noteFile());
    std::filesystem::create_directory(noteFile());
    EXPECT_EQ(readNote(), std::nullopt) << "a folder in its place";
    std::filesystem::remove(noteFile());
}
