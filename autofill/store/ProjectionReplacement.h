#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keelfill {

// The containing application replaces the projection's folders one after another. Where the file system renames a
// folder into place in one step, exchanging it with its predecessor, every folder of the root is whole at every
// moment. Where it cannot (FUSE, NFS), a folder is missing, then an empty folder, between the two plain renames that
// replace it, and stays so when the replacement is killed there (where a save may then make it again with nothing but
// its own record). A reader must never take such a moment for the folder as it is.
//
// So a replacement keeps a note in the root, sealed with the container key like the projection: how many replacements
// have begun and ended (odd while one is under way or was interrupted) and, while one is, each folder it brings in with
// the folders that may stand at its place meanwhile (by inode): the one it replaces and the one that replaces it.
// Nothing ever removes the note, so a reader that finds the same note before and after it looked at the folders knows
// that no replacement passed in between, however short.
//
// The note is not the only sign of a replacement. The projection that comes in is staged in a folder of the root, which
// holds a mark of the commit from before its first rename until the commit has been finished or undone. A note can be
// lost, or put back from an older copy of the container, where the mark still stands: a reader takes both into account.
namespace ProjectionReplacement {

// In the root, beside the projection's folders.
inline constexpr std::string_view fileName = "projection-replacement";

struct Note {
    std::uint64_t count = 0; // replacements begun and ended
    // While one is under way: each folder of the root it brings in, and the inodes of the folders that may stand at
    // its place meanwhile.
    std::map<std::string, std::vector<std::uint64_t>, std::less<>> incoming;

    bool underWay() const { return count % 2 == 1; }
    // Whether what stands at the folder's place (its inode; nothing where nothing stands) may be taken for the folder
    // as it is: always, but while a replacement brings the folder in, only the folder it replaces or the one that
    // replaces it.
    bool admits(std::string_view folder, std::optional<std::uint64_t> inode) const;
    bool operator==(const Note&) const = default;
};

// The note in the open root folder: count 0 where there is none; nothing where one stands that cannot be read, is not
// sealed with `key`, or is none that this system writes. Never read through a link, nor waited on (a FIFO).
std::optional<Note> read(int root, std::span<const std::uint8_t> key);

// For the writer, who holds the root's lock: the note of a replacement that begins after `earlier` (nothing: a note
// that could not be read), bringing in `incoming`; and of one that ends after `earlier`. Either count differs from the
// earlier one and has the parity of its state.
Note begun(const std::optional<Note>& earlier, std::map<std::string, std::vector<std::uint64_t>, std::less<>> incoming);
Note ended(const std::optional<Note>& earlier);

// The note as its file holds it, sealed with `key`; nothing when the cipher library fails.
std::optional<std::string> seal(const Note& note, std::span<const std::uint8_t> key);

// A projection is staged in a folder of the root whose name begins with this, and its commit mark lies in that folder.
inline constexpr std::string_view stagingPrefix = ".keelfill-seed-";
inline constexpr std::string_view markName = ".commit";

// The mark of a commit that has begun: the inode of the staged folder itself, which a copy of the container changes
// along with every other, and each folder of the root that the commit brings in, with the inode of the folder that
// comes in (staged, then in the root's place).
struct CommitMark {
    std::uint64_t staging = 0;
    std::map<std::string, std::uint64_t, std::less<>> incoming;
    bool operator==(const CommitMark&) const = default;
};

// The mark's text: lines of "<name> <inode>", each ending in a newline, the staged folder's own named ".".
std::string markText(const CommitMark& mark);
// The mark a text holds, or why it holds none (as keelfill-seed reports it).
std::expected<CommitMark, std::string> markFromText(std::string_view text);
// The mark of the staged folder `staging` (relative to the open folder `at`, or a path with AT_FDCWD): nothing where
// there is none (its commit has not begun), else the mark or why it cannot be used, as keelfill-seed reports it. It is
// read only from a regular file in its place, never through a link, never waited on (a FIFO), nor past the length of
// any mark written.
std::expected<std::optional<CommitMark>, std::string> readMark(int at, const std::filesystem::path& staging);

// The marks of the commits begun in the open root: nothing when that cannot be told (the root cannot be listed, or a
// staged folder cannot be opened or holds a mark that cannot be read).
std::optional<std::vector<CommitMark>> commitsBegun(int root);

// Whether the commits begun let what stands at a folder's place (its inode, nothing where nothing stands; whether it
// holds files) be taken for the folder as it is, beside the note read after they were looked at. A commit that the
// note tells of (under way, admitting the folder the commit brings in) leaves it to the note; one that the note does
// not tell of (no note, one that says nothing is under way, an older one) admits only the folder it brings in, holding
// files: missing, emptied, or another, the folder is caught in that commit.
bool admittedByCommits(const std::vector<CommitMark>& begun, const Note& note, std::string_view folder,
                       std::optional<std::uint64_t> inode, bool holdsFiles);

} // namespace ProjectionReplacement

} // namespace keelfill
