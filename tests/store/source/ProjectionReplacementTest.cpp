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

namespace {

using Mark = ProjectionReplacement::CommitMark;

std::filesystem::path stagedFolder(const std::string& name) {
    return env.root() / (std::string(ProjectionReplacement::stagingPrefix) + name);
}

std::optional<std::vector<Mark>> begun() {
    const platform::Descriptor root(::open(env.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(root);
    return ProjectionReplacement::commitsBegun(root.get());
}

} // namespace

// The commits begun are the marks in the root's staged folders: a staged folder without one has not begun, and neither
// has what is no staged folder (a link with a staged folder's name, a folder set aside); a mark that cannot be read
// leaves them untold.
TEST(ProjectionReplacement, TheCommitsBegunAreTheMarksOfTheStagedFolders) {
    env.clear();
    std::filesystem::create_directories(env.root());
    EXPECT_EQ(begun(), std::vector<Mark>{}) << "an empty root";
    std::filesystem::create_directories(stagedFolder("a"));
    EXPECT_EQ(begun(), std::vector<Mark>{}) << "a projection staged, its commit not begun";

    const Mark mark{7, {{"business-autofill", 8}, {"global-autofill", 9}}};
    keel::test::writeFile(stagedFolder("a") / ProjectionReplacement::markName, ProjectionReplacement::markText(mark));
    EXPECT_EQ(begun(), std::vector<Mark>{mark});

    const keel::test::TempDir outside;
    keel::test::writeFile(outside.path() / ProjectionReplacement::markName, ProjectionReplacement::markText(mark));
    std::filesystem::create_directory_symlink(outside.path(), stagedFolder("link"));
    std::filesystem::create_directories(env.root() / ".keelfill-set-aside-b");
    keel::test::writeFile(env.root() / ".keelfill-set-aside-b" / ProjectionReplacement::markName,
                          ProjectionReplacement::markText(mark));
    EXPECT_EQ(begun(), std::vector<Mark>{mark}) << "a link, or a folder set aside, is no staged projection";

    const char* notMarks[] = {
        "business-autofill 8\n",          // names only, no line for the staged folder: an earlier version's
        ". 7\nbusiness-autofill 8",       // cut short
        ". 7\n../business-autofill 8\n",  // not a folder of the projection
        ". 7\nbusiness-autofill eight\n", // not an inode
    };
    std::filesystem::create_directories(stagedFolder("c"));
    for (const char* text : notMarks) {
        keel::test::writeFile(stagedFolder("c") / ProjectionReplacement::markName, text);
        EXPECT_EQ(begun(), std::nullopt) << text;
    }
    std::filesystem::remove_all(stagedFolder("c"));
    EXPECT_EQ(begun(), std::vector<Mark>{mark});
}

// A commit that the note does not tell of admits only the folder it brings in, holding files; one that the note tells
// of leaves the folder to the note; a folder it does not bring in is not its business.
TEST(ProjectionReplacement, ACommitTheNoteDoesNotTellOfAdmitsOnlyTheFolderItBringsIn) {
    const std::vector<Mark> marks{{1, {{"business-autofill", 20}}}};
    const Note none;
    const Note older{4, {}};
    const Note telling{5, {{"business-autofill", {10, 20}}}};
    const Note another{5, {{"business-autofill", {10, 30}}}}; // an older copy, of another interrupted commit
    const struct {
        const char* what;
        Note note;
        const char* folder;
        std::optional<std::uint64_t> inode;
        bool holdsFiles;
        bool admitted;
    } cases[] = {
        {"the folder it brings in", none, "business-autofill", 20, true, true},
        {"missing", none, "business-autofill", std::nullopt, false, false},
        {"another folder (the one replaced, or an empty one made there)", none, "business-autofill", 10, true, false},
        {"the folder it brings in, emptied", none, "business-autofill", 20, false, false},
        {"the folder replaced, beside an older note", older, "business-autofill", 10, true, false},
        {"the folder replaced, beside the note of the commit", telling, "business-autofill", 10, true, true},
        {"the folder replaced, beside the note of another commit", another, "business-autofill", 10, true, false},
        {"a folder it does not bring in", none, "zorvex-autofill", std::nullopt, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectionReplacement::admittedByCommits(marks, c.note, c.folder, c.inode, c.holdsFiles), c.admitted)
            << c.what;
    EXPECT_TRUE(ProjectionReplacement::admittedByCommits({}, none, "business-autofill", std::nullopt, false));
}
