#include "tools/keelfill-seed/StagedProjection.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/ProjectionReplacement.h"
#include "platform/AtomicFile.h"
#include "platform/Descriptor.h"
#include "tools/keelfill-seed/FolderRemoval.h"
#include "tools/keelfill-seed/FolderRename.h"
#include "tools/keelfill-seed/ProjectionSeed.h"

namespace keelfill::seed {

namespace {

using Error = std::unexpected<std::string>;

// The folders of the root that a projection consists of, and that a new one replaces as a whole.
std::vector<std::string> projectionFolders() {
    std::vector<std::string> names{std::string(AutofillPaths::globalFolder)};
    for (const auto tree : AutofillPaths::allTrees)
        names.emplace_back(AutofillPaths::rawValue(tree));
    return names;
}

constexpr std::string_view globalFolder = AutofillPaths::globalFolder;
// The gate in the global folder: the one file of a projection that is written as it stands, not sealed.
constexpr std::string_view gateFile = "lock.orrin";
constexpr std::string_view stagingPrefix = ProjectionReplacement::stagingPrefix;
// Where a run puts what it could not remove, for later runs to try again: a prefix that no run takes for a staged
// projection, so that what is left of one is never taken for a killed run's commit.
constexpr std::string_view setAsidePrefix = ".keelfill-set-aside-";
// In a staged projection: the folder that the root's trees which the new projection does not have are moved to, and
// the mark of a commit that has begun, listing the folders that come in (the others are only removed).
constexpr std::string_view retiredFolder = ".replaced";
constexpr std::string_view commitMark = ProjectionReplacement::markName;

bool present(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Whether nothing stands at the path: a folder above it that cannot be searched does not say so.
bool absent(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The folders a commit brings in, each with the inode of its staged folder, by which a later run tells it apart from
// the folder it is exchanged with, whichever side of the exchange each stands on when the run was stopped.
using Incoming = decltype(ProjectionReplacement::CommitMark::incoming);
using Mark = ProjectionReplacement::CommitMark;

// The inode of the folder at the path (not following a link), or nothing when no folder is there.
std::optional<std::uint64_t> folderInode(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return st.st_ino;
}

// The staged projection's mark, or why it cannot be used (a missing one included). Earlier versions of this tool put
// folders in place in two steps: their marks are not read, and what they left is dropped (each folder of the root is
// a complete one either way).
std::expected<Mark, std::string> readMark(const std::filesystem::path& staging) {
    auto mark = ProjectionReplacement::readMark(AT_FDCWD, staging);
    if (!mark)
        return Error(mark.error());
    if (!*mark)
        return Error(fmt::format("its mark cannot be read ({})", std::strerror(ENOENT)));
    return std::move(**mark);
}

bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return renameFolder(from, to, Rename::noReplace);
}

// Moves whatever stands at `from` into the staged projection's retired folder, under `name`, or the first free one
// of "<name>.1", "<name>.2", ... when that is taken (only the first thing retired under a name is the projection that
// stood before). Nothing at `from` is nothing to do. False with errno set when it cannot.
bool moveIntoRetired(const std::filesystem::path& from, const std::filesystem::path& retired, const std::string& name) {
    for (int n = 0; n < 1000; ++n) {
        if (moveNoReplace(from, retired / (n == 0 ? name : fmt::format("{}.{}", name, n))) || errno == ENOENT)
            return true;
        if (errno != EEXIST)
            break;
    }
    return false;
}

std::expected<void, std::string> retire(const std::filesystem::path& from, const std::filesystem::path& retired,
                                        const std::string& name) {
    if (moveIntoRetired(from, retired, name))
        return {};
    return Error(fmt::format("cannot move {} aside: {}", from.string(), std::strerror(errno)));
}

// Puts the folder `from` at `to` in one step: exchanged with whatever stands there, which then stands at `from`, or
// moved where nothing does. A folder that another process makes at `to` meanwhile (nothing stops anyone from making
// one) is exchanged all the same. Where the file system cannot exchange in one step, `moveAside` first moves what
// stands at `to` away, to where a later run finds it (see renameFolder).
std::expected<void, std::string> putAt(const std::filesystem::path& from, const std::filesystem::path& to,
                                       const std::function<bool()>& moveAside) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (renameFolder(from, to, Rename::exchange, moveAside))
            return {};
        if (errno != ENOENT)
            break;
        if (moveNoReplace(from, to))
            return {};
        if (errno != EEXIST)
            break;
    }
    return Error(fmt::format("cannot put {} in place of {}: {}", from.string(), to.string(), std::strerror(errno)));
}

// Whether the folder that comes in as `name` is in the root's place of it already.
bool placed(const std::filesystem::path& root, const std::string& name, std::uint64_t inode) {
    return folderInode(root / name) == inode;
}

// The step's test hooks; a step that $KEELFILL_SEED_FAIL_AT names fails as if the file system had refused it.
std::expected<void, std::string> reached(const std::string& step) {
    stopPoint(step);
    const char* failAt = std::getenv("KEELFILL_SEED_FAIL_AT");
    if (failAt && step == failAt)
        return Error(step + ": failed as KEELFILL_SEED_FAIL_AT asks");
    return {};
}

// Exchanges each incoming folder with the root's folder of its name, and moves the root's folders that the new
// projection does not have into the staged projection's retired folder. Every step is skipped once done, so that a
// run killed part way through is finished by running this again, whatever was made at the folders' names meanwhile.
std::expected<void, std::string> putInPlace(const std::filesystem::path& root, const std::filesystem::path& staging,
                                            const Incoming& incoming, std::vector<std::string>& notes) {
    const auto retired = staging / retiredFolder;
    if (!ContainerFiles::createFolders(retired))
        return Error(fmt::format("cannot create {}: {}", retired.string(), std::strerror(errno)));
    for (const auto& name : projectionFolders()) {
        if (const auto comes = incoming.find(name); comes != incoming.end()) {
            if (placed(root, name, comes->second))
                continue;
            if (folderInode(staging / name) != comes->second)
                return Error("the staged " + (staging / name).string() + " is missing");
            // Where the root's folder cannot be exchanged, it is retired first: a run killed before the new one
            // comes in leaves it where a later run puts it back (giveBack) or finishes the commit.
            const auto retireFirst = [&] {
                if (!moveIntoRetired(root / name, retired, name))
                    return false;
                stopPoint("retired " + name);
                return true;
            };
            if (auto put = putAt(staging / name, root / name, retireFirst); !put)
                return put;
            if (auto step = reached("placed " + name); !step)
                return step;
        } else if (present(root / name)) {
            if (present(retired / name))
                notes.push_back((root / name).string() +
                                ": made again after an interrupted run had moved the tree aside (by a save, say); " +
                                "removed with the projection it replaced");
            if (auto retiredNow = retire(root / name, retired, name); !retiredNow)
                return retiredNow;
            if (auto step = reached("retired " + name); !step)
                return step;
        }
    }
    return {};
}

// Undoes putInPlace in reverse order: each folder that came in is exchanged back with the one it replaced (or moved
// back where none stood), and what was retired (where the file system cannot exchange, the folders replaced too) goes
// back to the root, whatever was made at its name meanwhile.
std::expected<void, std::string> putBack(const std::filesystem::path& root, const std::filesystem::path& staging,
                                         const Incoming& incoming) {
    const auto retired = staging / retiredFolder;
    auto names = projectionFolders();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const auto& name = *it;
        const auto retireFrom = [&](const std::filesystem::path& folder) {
            return [&retired, &name, folder] { return moveIntoRetired(folder, retired, name); };
        };
        if (const auto comes = incoming.find(name); comes != incoming.end() && placed(root, name, comes->second))
            if (auto moved = putAt(root / name, staging / name, retireFrom(staging / name)); !moved)
                return moved;
        if (present(retired / name))
            if (auto moved = putAt(retired / name, root / name, retireFrom(root / name)); !moved)
                return moved;
    }
    return {};
}

// Whether a killed run's commit can be finished as its mark says: every folder the mark lists is told apart from what
// it is exchanged with, its marked inode standing on exactly one side (the root's, once it came in; the staged
// folder's, before), and the staged folder itself is the one the mark was written in. A copy of the container (a
// backup restored, a move to another disk) gives every folder a new inode; one that happens to get a marked number
// again matches that one folder, not the whole mark. Everything is checked before anything is moved.
std::expected<void, std::string> resolveMark(const std::filesystem::path& root, const std::filesystem::path& staging,
                                             const Mark& mark) {
    const auto retired = staging / retiredFolder;
    if (present(retired) && !folderInode(retired))
        return Error("its " + std::string(retiredFolder) + " is not a folder");
    for (const auto& name : projectionFolders())
        if (present(staging / name) && !folderInode(staging / name))
            return Error("the staged " + (staging / name).string() + " is not a folder");
    const auto apart = "its folders cannot be told apart from the root's (the container was copied, say)";
    if (folderInode(staging) != mark.staging)
        return Error(apart);
    for (const auto& [name, inode] : mark.incoming)
        if (placed(root, name, inode) == (folderInode(staging / name) == inode))
            return Error(apart);
    return {};
}

// Why the folder `name` of `parent` (shown as `shown`) no longer reads back as a run wrote it, or nothing when it
// does: every regular file in it unseals with the key, but for the gate at the top of the global folder, and it holds
// nothing but folders and regular files. Walked without following links.
std::optional<std::string> unreadable(int parent, const std::string& name, const std::filesystem::path& shown,
                                      std::span<const std::uint8_t> key, bool global) {
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return fmt::format("{} cannot be read ({})", shown.string(), std::strerror(errno));
    std::optional<std::string> found;
    const auto entries = folderEntries(folder);
    if (!entries)
        found = fmt::format("{} cannot be read ({})", shown.string(), std::strerror(entries.error()));
    for (std::size_t i = 0; !found && entries && i < entries->size(); ++i) {
        const auto& entry = (*entries)[i].first;
        const auto path = shown / entry;
        struct stat st {};
        if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            found = fmt::format("{} cannot be read ({})", path.string(), std::strerror(errno));
        } else if (S_ISDIR(st.st_mode)) {
            found = unreadable(folder, entry, path, key, false);
        } else if (!S_ISREG(st.st_mode)) {
            found = path.string() + " is neither a folder nor a regular file";
        } else if (const auto text =
                       platform::readWholeFileAt(folder, entry, O_NOFOLLOW, AutofillContainer::largestFileSize);
                   !text) {
            found = fmt::format("{} cannot be read ({})", path.string(), std::strerror(errno));
        } else if (!(global && entry == gateFile) && !AutofillContainer::unsealText(*text, key)) {
            found = path.string() + " does not unseal with the container key";
        }
    }
    ::close(folder);
    return found;
}

// Finishes a killed run's commit, once its mark reads, its folders are told apart, and each staged folder still to
// come in reads back with the key: a damaged one never takes the place of a complete one.
std::expected<void, std::string> finish(const std::filesystem::path& root, const std::filesystem::path& staging,
                                        std::span<const std::uint8_t> key, std::vector<std::string>& notes) {
    const auto mark = readMark(staging);
    if (!mark)
        return Error(mark.error());
    if (auto resolved = resolveMark(root, staging, *mark); !resolved)
        return resolved;
    for (const auto& [name, inode] : mark->incoming)
        if (!placed(root, name, inode))
            if (const auto why =
                    unreadable(AT_FDCWD, (staging / name).string(), staging / name, key, name == globalFolder))
                return Error(*why);
    if (auto finished = putInPlace(root, staging, mark->incoming, notes); !finished)
        return Error("finishing it failed: " + finished.error());
    return {};
}

// Gives up a killed run's staged projection that cannot be finished: a tree that the run had retired goes back where
// the root now lacks it, since that may be its only copy; the caller then removes the rest. Only a folder retired
// under its own name is the earlier projection's, and nothing is taken through a link.
void giveBack(const std::filesystem::path& root, const std::filesystem::path& staging,
              std::vector<std::string>& notes) {
    const auto retired = staging / retiredFolder;
    if (!folderInode(retired))
        return;
    for (const auto& name : projectionFolders())
        if (folderInode(retired / name) && !present(root / name) && moveNoReplace(retired / name, root / name))
            notes.push_back((root / name).string() + ": put back as it stood before the interrupted run");
}

std::string randomSuffix() {
    std::random_device device;
    return fmt::format("{:08x}{:08x}", device(), device());
}

// Removes a folder of the root that is done with. It is first moved aside in the root (a rename in one folder, which
// needs no permission on the moved folder itself) under a name that no run reads as a staged projection, so that what
// a removal stopped part way leaves is never taken for a killed run's commit. What cannot be removed stays there, said
// with the reason, for later runs to try again; what cannot even be moved aside stays where it is, said so.
void discard(const std::filesystem::path& root, const std::filesystem::path& folder, std::vector<std::string>& notes) {
    const auto aside = root / (std::string(setAsidePrefix) + randomSuffix());
    if (!moveNoReplace(folder, aside)) {
        if (errno != ENOENT)
            notes.push_back(fmt::format("cannot move {} aside to remove it: {}; it is left where it is",
                                        folder.string(), std::strerror(errno)));
        return;
    }
    if (auto removed = removeAll(aside); !removed)
        notes.push_back(
            fmt::format("{}; the rest is set aside as {} for a later run to remove", removed.error(), aside.string()));
}

// The note of the root's replacements (ProjectionReplacement), which readers look at to tell a folder caught between
// the two renames that replace it from the folder as it is: nothing when it cannot be read.
std::optional<ProjectionReplacement::Note> currentNote(const std::filesystem::path& root,
                                                       std::span<const std::uint8_t> key) {
    const platform::Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::nullopt;
    return ProjectionReplacement::read(folder.get(), key);
}

std::expected<void, std::string> writeNote(const std::filesystem::path& root, const ProjectionReplacement::Note& note,
                                           std::span<const std::uint8_t> key) {
    const auto file = root / ProjectionReplacement::fileName;
    const auto sealed = ProjectionReplacement::seal(note, key);
    if (!sealed)
        return Error("cannot seal " + file.string());
    if (!ContainerFiles::writeAtomically(file, *sealed))
        return Error(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
    return {};
}

// Before the first rename of a replacement: it is under way, bringing in these folders, each of which may meanwhile be
// the one that stands now or its successor.
using Admitted = std::map<std::string, std::vector<std::uint64_t>, std::less<>>;
std::expected<void, std::string> noteBegun(const std::filesystem::path& root, Admitted incoming,
                                           std::span<const std::uint8_t> key) {
    return writeNote(root, ProjectionReplacement::begun(currentNote(root, key), std::move(incoming)), key);
}

// After the last rename: the folders are as they stay. Where this cannot be noted, readers go on taking a folder
// caught in the replacement for one not read, until a later run notes it: said, and not a failure.
void noteEnded(const std::filesystem::path& root, std::span<const std::uint8_t> key, std::vector<std::string>& notes) {
    if (auto written = writeNote(root, ProjectionReplacement::ended(currentNote(root, key)), key); !written)
        notes.push_back(written.error() + "; until a later run, fills take a folder that was replaced as not read");
}

} // namespace

void stopPoint(std::string_view step) {
    const char* stopAt = std::getenv("KEELFILL_SEED_STOP_AT");
    if (stopAt && step == stopAt)
        std::raise(SIGKILL);
    const char* pauseAt = std::getenv("KEELFILL_SEED_PAUSE_AT");
    if (pauseAt && step == pauseAt)
        std::raise(SIGSTOP);
}

std::expected<void, std::string> holdRoot(const std::filesystem::path& root, std::chrono::seconds bound,
                                          const std::function<void()>& waiting) {
    if (!ContainerFiles::createFolders(root))
        return Error("cannot create " + root.string());
    // Kept open until the process ends, which releases the lock, killed or not.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error("cannot open " + root.string());
    const auto start = std::chrono::steady_clock::now();
    if (ContainerFiles::lockWithin(fd, LOCK_EX, start))
        return {};
    if (errno != EWOULDBLOCK)
        return Error("cannot lock " + root.string());
    waiting();
    if (ContainerFiles::lockWithin(fd, LOCK_EX, start + bound))
        return {};
    return Error(
        fmt::format("gave up after {} s: another run (or a save) still holds {}", bound.count(), root.string()));
}

StagedProjection::StagedProjection(std::filesystem::path root, std::filesystem::path staging)
    : root_(std::move(root)), staging_(std::move(staging)) {}

StagedProjection::StagedProjection(StagedProjection&& other) noexcept
    : root_(std::move(other.root_)), staging_(std::exchange(other.staging_, {})),
      leftForNextRun_(other.leftForNextRun_) {}

StagedProjection::~StagedProjection() {
    // Whatever cannot be removed is set aside for the next run, which says what it is.
    std::vector<std::string> unsaid;
    if (!staging_.empty())
        discard(root_, staging_, unsaid);
}

std::expected<StagedProjection, std::string> StagedProjection::write(const Projection& projection,
                                                                     const std::filesystem::path& root) {
    // Beside the folders it replaces, so that putting it in place is a rename on the same file system. The name
    // is none that a reader of the projection looks at.
    StagedProjection staged(root, root / (std::string(stagingPrefix) + randomSuffix()));
    if (!ContainerFiles::createFolders(staged.staging_))
        return Error("cannot create " + staged.staging_.string());
    for (const auto& name : projectionFolders())
        if (!ContainerFiles::createFolders(staged.staging_ / name))
            return Error("cannot create " + (staged.staging_ / name).string());
    for (const auto& [relative, text] : projection.files) {
        const auto file = staged.staging_ / relative;
        if (!ContainerFiles::createFolders(file.parent_path()) || !ContainerFiles::writeAtomically(file, text))
            return Error("cannot write " + (root / relative).string());
    }
    return staged;
}

std::expected<std::vector<std::string>, std::string> StagedProjection::commit(std::span<const std::uint8_t> key) {
    if (staging_.empty())
        return Error("the projection was already put in place");
    // From here on the staged projection is the one that stands: a run killed during the exchanges is finished by the
    // next one, which reads from the mark which folders come in.
    Incoming incoming;
    std::error_code ec;
    for (const auto& name : projectionFolders())
        if (name == globalFolder || !std::filesystem::is_empty(staging_ / name, ec))
            if (const auto inode = folderInode(staging_ / name))
                incoming.emplace(name, *inode);
    const auto self = folderInode(staging_);
    if (!self)
        return Error("cannot read " + staging_.string());
    Admitted admitted;
    for (const auto& [name, inode] : incoming) {
        auto& folders = admitted[name];
        if (const auto standing = folderInode(root_ / name))
            folders.push_back(*standing);
        folders.push_back(inode);
    }
    if (auto noted = noteBegun(root_, std::move(admitted), key); !noted)
        return Error(noted.error());
    if (!ContainerFiles::writeAtomically(staging_ / commitMark,
                                         ProjectionReplacement::markText(Mark{*self, incoming}))) {
        const auto error = "cannot write " + (staging_ / commitMark).string();
        std::vector<std::string> unsaid;
        noteEnded(root_, key, unsaid);
        return Error(error);
    }
    stopPoint("marked");

    std::vector<std::string> notes;
    if (auto placed = putInPlace(root_, staging_, incoming, notes); !placed) {
        if (auto back = putBack(root_, staging_, incoming); !back) {
            // The mark stays with everything staged, so that the next run puts the new projection in place, and the
            // note says that a replacement is under way until then.
            staging_.clear();
            leftForNextRun_ = true;
            return Error(placed.error() + "; the earlier projection could not be put back either (" + back.error() +
                         "): the next run puts the new one in place");
        }
        std::vector<std::string> left;
        noteEnded(root_, key, left);
        // The mark goes last, so that a run killed meanwhile is finished instead.
        ::unlink((staging_ / commitMark).c_str());
        discard(root_, std::exchange(staging_, {}), left);
        std::string message = placed.error();
        for (const auto& note : left)
            message += "; " + note;
        return Error(message);
    }
    noteEnded(root_, key, notes);
    stopPoint("placed");
    discard(root_, std::exchange(staging_, {}), notes);
    return notes;
}

bool StagedProjection::leftForNextRun() const {
    return leftForNextRun_;
}

std::expected<std::vector<std::string>, std::string> StagedProjection::recover(const std::filesystem::path& root,
                                                                               std::span<const std::uint8_t> key) {
    std::vector<std::filesystem::path> left;
    std::vector<std::filesystem::path> setAside;
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!folderInode(it->path()))
            continue;
        if (name.starts_with(stagingPrefix))
            left.push_back(it->path());
        else if (name.starts_with(setAsidePrefix))
            setAside.push_back(it->path());
    }
    if (ec)
        return Error(fmt::format("cannot read {}: {}", root.string(), ec.message()));
    std::vector<std::string> notes;
    // Finishing or undoing a killed run's commit renames the projection's folders as a commit does, so readers are
    // told so as for a commit: each folder may meanwhile be any that the killed run's note admitted (where it had
    // written one), or else the one standing now, or a staged one. A note left odd is made even again. One that does
    // not read with this run's key is left to the commit: a run whose key is not yet the keychain's (or never will be,
    // when storing it fails) would seal it with a key that readers do not have.
    const auto earlierNote = currentNote(root, key);
    const bool replacing = !left.empty() || (earlierNote && earlierNote->underWay());
    if (replacing) {
        Admitted admitted;
        for (const auto& name : projectionFolders()) {
            auto& folders = admitted[name];
            if (earlierNote && earlierNote->incoming.contains(name))
                folders = earlierNote->incoming.at(name);
            else if (const auto standing = folderInode(root / name))
                folders.push_back(*standing);
            for (const auto& staging : left)
                if (const auto mark = readMark(staging); mark && mark->incoming.contains(name))
                    folders.push_back(mark->incoming.at(name));
        }
        if (auto noted = noteBegun(root, std::move(admitted), key); !noted)
            return Error(noted.error());
    }
    // What earlier runs could not remove holds sealed secrets: it goes once its permissions allow.
    for (const auto& aside : setAside) {
        if (auto removed = removeAll(aside); removed)
            notes.push_back("removed " + aside.string() + ", which an earlier run could not remove");
        else
            notes.push_back(aside.string() +
                            ", which an earlier run could not remove, is still there: " + removed.error());
    }
    for (const auto& staging : left) {
        std::vector<std::string> found;
        if (absent(staging / commitMark)) {
            notes.push_back("an interrupted run had left its projection staged; removing it (" + staging.string() +
                            ")");
            giveBack(root, staging, notes);
        } else if (auto finished = finish(root, staging, key, found); finished) {
            notes.push_back("an interrupted run had begun to put its projection in place; finishing it (" +
                            staging.string() + ")");
            notes.insert(notes.end(), found.begin(), found.end());
        } else {
            notes.push_back("an interrupted run had begun to put its projection in place, but " + finished.error() +
                            "; it cannot be finished, so it is removed (" + staging.string() + ")");
            notes.insert(notes.end(), found.begin(), found.end());
            giveBack(root, staging, notes);
        }
        discard(root, staging, notes);
    }
    if (replacing)
        noteEnded(root, key, notes);
    return notes;
}

} // namespace keelfill::seed
