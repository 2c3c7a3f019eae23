#pragma once

#include <cstdint>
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

} // namespace ProjectionReplacement

} // namespace keelfill
