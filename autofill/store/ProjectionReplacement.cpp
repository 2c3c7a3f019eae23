/*
 * Reads, writes and checks the two signs of a folder replacement in the projection root: the
 * sealed JSON note and the plain-text commit marks inside staging folders. read unseals and parses
 * the note, refusing any shape fromJson does not accept. begun and ended move its count to the
 * next odd or even value, and seal turns it back into file contents. markText and markFromText
 * convert a mark to and from its line format, and readMark loads one from a staged folder.
 * commitsBegun collects the marks of every staging folder, and Note::admits and admittedByCommits
 * then judge whether a folder's current inode may be read as whole.
 */
#include "autofill/store/ProjectionReplacement.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/support/Json.h"
#include "platform/AtomicFile.h"
#include "platform/Descriptor.h"

namespace keelfill::ProjectionReplacement {

namespace {

// The note's JSON: {"count": n, "incoming": {"<folder>": [inode, ...], ...}}.
constexpr const char* countKey = "count";
constexpr const char* incomingKey = "incoming";

// Only a single path component passes: an empty name, one with a slash, "." or ".." makes fromJson
// refuse the whole note.
bool isFolderName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// The object must hold exactly these two keys, so a note with any extra key counts as one this
// system does not write. A single bad folder name or non-unsigned inode refuses the whole note,
// not just that folder.
std::optional<Note> fromJson(const json::Value& value) {
    if (!value.is_object() || value.size() != 2 || !value.contains(countKey) || !value.contains(incomingKey))
        return std::nullopt;
    const auto& count = value[countKey];
    const auto& incoming = value[incomingKey];
    if (!count.is_number_unsigned() || !incoming.is_object())
        return std::nullopt;
    Note note;
    note.count = count.get<std::uint64_t>();
    for (const auto& [folder, inodes] : incoming.items()) {
        if (!isFolderName(folder) || !inodes.is_array())
            return std::nullopt;
        // operator[] creates the folder's list even for an empty array, so such a folder is still
        // brought in, and admits then accepts no inode for it.
        auto& admitted = note.incoming[folder];
        for (const auto& inode : inodes) {
            if (!inode.is_number_unsigned())
                return std::nullopt;
            admitted.push_back(inode.get<std::uint64_t>());
        }
    }
    // An even count means nothing is under way, so listing incoming folders there contradicts the
    // count. An odd count with no folders is accepted.
    if (!note.underWay() && !note.incoming.empty())
        return std::nullopt;
    return note;
}

// The mark's line for the staged folder itself.
constexpr std::string_view markSelf = ".";
// The longest mark written is a few short lines; anything longer is no mark.
constexpr std::size_t markBound = 4096;

// A mark line may name only the global folder or a folder whose name parses as a tree.
bool isProjectionFolder(std::string_view name) {
    return name == AutofillPaths::globalFolder || AutofillPaths::treeFromRawValue(name).has_value();
}

} // namespace

// The mark's lines, each ending in a newline: the staged folder's own as ".", then each folder that comes in. Earlier
// versions of the containing application's stand-in put folders in place in two steps and wrote no line for the staged
// folder (the first one wrote names alone): such a mark is not read.
std::expected<CommitMark, std::string> markFromText(std::string_view text) {
    // The mark is written whole, each line ending in a newline: one without is cut short.
    if (text.empty() || text.back() != '\n')
        return std::unexpected("its mark is cut short");
    const auto foreign = "its mark lists something other than the projection's folders";
    CommitMark mark;
    bool hasSelf = false;
    bool earlier = false;
    // The text is known to end in a newline, so find always succeeds, end is never npos, and at
    // lands exactly on size after the last line.
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // With no space the whole line is the name. Such a bare-name line sets earlier and is
        // refused after the loop, even when every other line is complete.
        const auto space = line.find(' ');
        const auto name = line.substr(0, space);
        if (name != markSelf && !isProjectionFolder(name))
            return std::unexpected(foreign);
        if (space == std::string_view::npos) {
            earlier = true;
            continue;
        }
        std::uint64_t inode = 0;
        const char* last = line.data() + line.size();
        // from_chars must consume everything up to the line's end without error. For example, ".
        // 12" yields 12, while ". 12 ", ". x", ". " or a value past 64 bits is refused.
        if (std::from_chars(line.data() + space + 1, last, inode) != std::from_chars_result{last, std::errc{}})
            return std::unexpected(foreign);
        // A repeated "." line keeps the last inode, but a repeated folder keeps the first, because
        // map emplace does not replace an existing key.
        if (name == markSelf)
            mark.staging = inode, hasSelf = true;
        else
            mark.incoming.emplace(std::string(name), inode);
    }
    if (earlier || !hasSelf)
        return std::unexpected("its mark was written by an earlier version of this tool");
    return mark;
}

namespace {

// The names in the open folder that begin with the prefix and may be folders; nothing when it cannot be listed.
std::optional<std::vector<std::string>> foldersNamed(int folder, std::string_view prefix) {
    // The listing runs on a duplicate because fdopendir takes over the descriptor it is given and
    // closedir closes it. rewinddir is needed since the duplicate shares its offset with the root,
    // so an earlier listing could leave it mid-directory.
    const int own = ::dup(folder);
    DIR* listing = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!listing) {
        if (own >= 0)
            ::close(own);
        return std::nullopt;
    }
    ::rewinddir(listing);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; clearing errno before each call is
        // what lets the check after the loop tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string_view name(entry->d_name);
        // DT_UNKNOWN is kept because some file systems report no entry type; the caller's openat
        // with O_DIRECTORY then drops entries that are not folders.
        if (name.starts_with(prefix) && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN))
            names.emplace_back(name);
    }
    const bool listed = errno == 0;
    ::closedir(listing);
    if (!listed)
        return std::nullopt;
    return names;
}

} // namespace

// For example, with count 3 and incoming {"g": [10, 11]}, inode 10 or 11 is admitted at "g", while
// 12 or nothing is not. Any folder missing from the map is admitted.
bool Note::admits(std::string_view folder, std::optional<std::uint64_t> inode) const {
    if (!underWay())
        return true;
    const auto comes = incoming.find(folder);
    if (comes == incoming.end())
        return true;
    return inode && std::find(comes->second.begin(), comes->second.end(), *inode) != comes->second.end();
}

// Only a missing file (ENOENT) yields a fresh note with count 0. Any other read failure, a failed
// unseal, a parse failure or a refused shape yields nothing.
std::optional<Note> read(int root, std::span<const std::uint8_t> key) {
    const auto text =
        platform::readWholeFileAt(root, std::string(fileName), O_NOFOLLOW, AutofillContainer::largestFileSize);
    if (!text)
        return errno == ENOENT ? std::optional(Note{}) : std::nullopt;
    const auto plain = AutofillContainer::unsealText(*text, key);
    if (!plain)
        return std::nullopt;
    const auto value = json::parse(plain->view());
    return value ? fromJson(*value) : std::nullopt;
}

// Moves to the next odd count: 4 becomes 5, an interrupted 5 becomes 7, and an unreadable earlier
// note (nothing) becomes 1.
Note begun(const std::optional<Note>& earlier,
           std::map<std::string, std::vector<std::uint64_t>, std::less<>> incoming) {
    const std::uint64_t count = earlier ? earlier->count : 0;
    return Note{count + (count % 2 == 0 ? 1 : 2), std::move(incoming)};
}

// Moves to the next even count and clears incoming: 5 becomes 6, 4 becomes 6, and nothing becomes
// 2.
Note ended(const std::optional<Note>& earlier) {
    const std::uint64_t count = earlier ? earlier->count : 0;
    return Note{count + (count % 2 == 1 ? 1 : 2), {}};
}

// Writes the same two-key shape that fromJson accepts, with folders in the map's sorted order.
// Returns nothing when dumping or sealing fails.
std::optional<std::string> seal(const Note& note, std::span<const std::uint8_t> key) {
    json::Value incoming = json::Value::object();
    for (const auto& [folder, inodes] : note.incoming)
        incoming[folder] = inodes;
    const auto text = json::dump(json::Value{{countKey, note.count}, {incomingKey, std::move(incoming)}});
    if (!text)
        return std::nullopt;
    return AutofillContainer::sealText(*text, key);
}

// The "." line always comes first and folders follow in sorted order. For projection folder names,
// markFromText reads this text back to an equal CommitMark.
std::string markText(const CommitMark& mark) {
    std::string text = fmt::format("{} {}\n", markSelf, mark.staging);
    for (const auto& [name, inode] : mark.incoming)
        text.append(fmt::format("{} {}\n", name, inode));
    return text;
}

// The mark is read relative to the staged folder, without following links and capped at markBound.
// Each failure becomes a reason through errno; only ENOENT means no commit has begun.
std::expected<std::optional<CommitMark>, std::string> readMark(int at, const std::filesystem::path& staging) {
    const auto contents = platform::readWholeFileAt(at, staging / markName, O_NOFOLLOW, markBound);
    if (!contents) {
        switch (errno) {
        case ENOENT:
            return std::nullopt;
        case ELOOP:
            return std::unexpected("its mark is a link");
        case EISDIR:
        case EINVAL:
            return std::unexpected("its mark is not a regular file");
        case EFBIG:
            return std::unexpected("its mark is longer than any this tool writes");
        default:
            return std::unexpected(fmt::format("its mark cannot be read ({})", std::strerror(errno)));
        }
    }
    return markFromText(*contents);
}

// Entries that vanish, are not folders, or are links are skipped, and a staged folder without a
// mark adds nothing. Any other open failure or unusable mark makes the whole answer nothing rather
// than a partial list.
std::optional<std::vector<CommitMark>> commitsBegun(int root) {
    const auto staged = foldersNamed(root, stagingPrefix);
    if (!staged)
        return std::nullopt;
    std::vector<CommitMark> begun;
    for (const auto& name : *staged) {
        const platform::Descriptor folder(
            ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            // Gone meanwhile (its commit has ended), or no folder: no staged projection.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                continue;
            return std::nullopt;
        }
        const auto mark = readMark(folder.get(), ".");
        if (!mark)
            return std::nullopt;
        if (*mark)
            begun.push_back(std::move(**mark));
    }
    return begun;
}

// For example, take a mark that brings in "g" as inode 20. Inode 20 holding files passes. An empty
// inode 20, inode 10 or nothing passes only when the note has an odd count and lists 20 under "g".
// Marks that do not bring in this folder are ignored.
bool admittedByCommits(const std::vector<CommitMark>& begun, const Note& note, std::string_view folder,
                       std::optional<std::uint64_t> inode, bool holdsFiles) {
    for (const auto& mark : begun) {
        const auto comes = mark.incoming.find(folder);
        if (comes == mark.incoming.end())
            continue;
        // A nullopt inode never equals the mark's inode, so a missing folder always falls through
        // to the note.
        if (inode == comes->second && holdsFiles)
            continue;
        const auto told = note.underWay() ? note.incoming.find(folder) : note.incoming.end();
        if (told == note.incoming.end() ||
            std::find(told->second.begin(), told->second.end(), comes->second) == told->second.end())
            return false;
    }
    return true;
}

} // namespace keelfill::ProjectionReplacement
