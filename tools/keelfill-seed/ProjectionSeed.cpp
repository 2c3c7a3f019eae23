#include "tools/keelfill-seed/ProjectionSeed.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/EntryCryptor.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "platform/AtomicFile.h"
#include "tools/keelfill-seed/SeedInput.h"

namespace keelfill::seed {

namespace {

using Error = std::unexpected<std::string>;

// The value as a signed 64-bit integer; nothing for any other value, a larger integer included.
std::optional<std::int64_t> signedInteger(const json::Value& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

bool isSealRequest(const json::Value& value) {
    return value.is_object() && value.contains("seal");
}

std::optional<std::string> textMember(const json::Value& object, const char* key) {
    const auto text = json::stringMember(object, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The sealed field envelope of {"seal": text, "type": n}, sealed with the entry's key that a reader would choose.
std::expected<std::string, std::string> seal(const json::Value& request, const json::Value& entry,
                                             const std::string& where) {
    const auto plain = json::stringMember(request, "seal");
    if (!plain)
        return Error(where + ": \"seal\" must be a text");
    std::optional<std::int64_t> type;
    if (request.contains("type")) {
        type = signedInteger(request["type"]);
        if (!type)
            return Error(where + ": \"type\" must be an integer no larger than the projection can hold");
    }
    const auto personal = textMember(entry, "personalKey");
    std::optional<std::string> keyText;
    const char* keyName = nullptr;
    if (personal && !personal->empty())
        keyText = personal, keyName = "personalKey";
    else if (type && *type == 0)
        keyText = textMember(entry, "sensitiveKey"), keyName = "sensitiveKey";
    else
        keyText = textMember(entry, "passwordKey"), keyName = "passwordKey";
    if (!keyText || keyText->empty())
        return Error(fmt::format("{}: the entry has no {} to seal with", where, keyName));
    const auto keyBytes = EntryCryptor::decodeKey(*keyText);
    if (!keyBytes || keyBytes->empty())
        return Error(fmt::format("{}: the entry's {} is not base64", where, keyName));
    const auto cipher = VelloranCrypto::encrypt(
        std::span(reinterpret_cast<const std::uint8_t*>(plain->data()), plain->size()), *keyBytes);
    if (!cipher)
        return Error(where + ": the cipher library could not seal the value");
    json::Value envelope = json::Value::object();
    envelope["Data"] = base64::encode(*cipher);
    if (type)
        envelope["Type"] = *type;
    return json::dump(envelope).value_or("");
}

// The entry as the vault file stores it: sealed values in place, "data" as text.
std::expected<json::Value, std::string> storedEntry(json::Value entry, const std::string& where) {
    if (!entry.is_object())
        return Error(where + ": an entry must be an object");
    for (auto& [name, value] : entry.items()) {
        if (name == "data" || !isSealRequest(value))
            continue;
        auto sealed = seal(value, entry, where + "." + name);
        if (!sealed)
            return Error(sealed.error());
        value = *sealed;
    }
    if (auto it = entry.find("data"); it != entry.end() && it->is_object()) {
        json::Value data = *it;
        for (auto& [name, value] : data.items()) {
            if (!isSealRequest(value))
                continue;
            auto sealed = seal(value, entry, where + ".data." + name);
            if (!sealed)
                return Error(sealed.error());
            value = *sealed;
        }
        *it = json::dump(data).value_or("");
    }
    return entry;
}

std::expected<std::string, std::string> sealedText(const std::filesystem::path& file, const std::string& jsonText,
                                                   std::span<const std::uint8_t> key) {
    auto sealed = AutofillContainer::sealText(jsonText, key);
    if (!sealed)
        return Error("sealing " + file.string() + " failed (is libVelloranCrypto.so beside the program?)");
    return std::move(*sealed);
}

// The folders of the root that a projection consists of, and that a new one replaces as a whole.
std::vector<std::string> projectionFolders() {
    std::vector<std::string> names{"global-autofill"};
    for (const auto tree : AutofillPaths::allTrees)
        names.emplace_back(AutofillPaths::rawValue(tree));
    return names;
}

constexpr std::string_view globalFolder = "global-autofill";
constexpr std::string_view stagingPrefix = ".keelfill-seed-";
// In a staged projection: the folders the root's own are moved to, and the mark of a commit that has begun, listing
// the folders that come in (the others are only removed).
constexpr std::string_view retiredFolder = ".replaced";
constexpr std::string_view commitMark = ".commit";

bool present(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The folders a commit brings in, each with the inode of its staged folder, by which a later run tells it apart from
// anything else found at its name, whichever way the folders were exchanged when the run was stopped.
using Incoming = std::map<std::string, std::uint64_t>;

// The inode of the folder at the path (not following a link), or nothing when no folder is there.
std::optional<std::uint64_t> folderInode(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return st.st_ino;
}

// The longest mark this tool writes is a few short lines; anything longer is none of its marks.
constexpr std::size_t markBound = 4096;

// The folders a commit mark lists ("<name> <inode>" lines, each ending in a newline), each one of the projection's, or
// why the mark cannot be used. A mark written by an earlier version of this tool lists names alone; their inode is
// given as 0 (no folder has it), and the folders are then told by their names and what stands on disk. The mark is
// read only from a regular file in its place, never through a link, and never waited on (a FIFO), nor past the bound.
std::expected<Incoming, std::string> readMark(const std::filesystem::path& staging) {
    const auto contents = platform::readWholeFileAt(AT_FDCWD, staging / commitMark, O_NOFOLLOW, markBound);
    if (!contents) {
        switch (errno) {
        case ELOOP:
            return Error("its mark is a link");
        case EISDIR:
        case EINVAL:
            return Error("its mark is not a regular file");
        case EFBIG:
            return Error("its mark is longer than any this tool writes");
        default:
            return Error("its mark cannot be read");
        }
    }
    const std::string& text = *contents;
    // The mark is written whole, each line ending in a newline: one without is cut short.
    if (text.empty() || text.back() != '\n')
        return Error("its mark is cut short");
    const auto known = projectionFolders();
    Incoming incoming;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const auto space = line.find(' ');
        const auto name = line.substr(0, space);
        if (std::find(known.begin(), known.end(), name) == known.end())
            return Error("its mark lists something other than the projection's folders");
        std::uint64_t inode = 0;
        const char* last = line.data() + line.size();
        if (space != std::string_view::npos &&
            std::from_chars(line.data() + space + 1, last, inode) != std::from_chars_result{last, std::errc{}})
            return Error("its mark lists something other than the projection's folders");
        incoming.emplace(std::string(name), inode);
    }
    return incoming;
}

bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Moves whatever stands at `from` into the staged projection's retired folder, under `name`, or the first free one
// of "<name>.1", "<name>.2", ... when that is taken (only the first thing retired under a name is the projection that
// stood before). Nothing at `from` is nothing to do.
std::expected<void, std::string> retire(const std::filesystem::path& from, const std::filesystem::path& retired,
                                        const std::string& name) {
    for (int n = 0; n < 1000; ++n) {
        if (moveNoReplace(from, retired / (n == 0 ? name : fmt::format("{}.{}", name, n))) || errno == ENOENT)
            return {};
        if (errno != EEXIST)
            break;
    }
    return Error("cannot move " + from.string() + " aside");
}

// Moves the folder `from` to `to`. A folder that another process makes at `to` meanwhile (nothing stops anyone from
// making one) cannot stop the move: the two are exchanged in one step, and the newcomer is retired.
std::expected<void, std::string> putAt(const std::filesystem::path& from, const std::filesystem::path& to,
                                       const std::filesystem::path& retired, const std::string& name,
                                       std::vector<std::string>& notes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (moveNoReplace(from, to))
            return {};
        if (errno != EEXIST)
            break;
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
            notes.push_back(to.string() + ": made by another process while the projection was being replaced; " +
                            "moved out of the way and removed");
            // Left where it is when it cannot be moved, it goes with the staged folder all the same.
            (void)retire(from, retired, name + ".newcomer");
            return {};
        }
        if (errno != ENOENT)
            break;
    }
    return Error("cannot move " + from.string() + " to " + to.string());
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

// Moves each of the root's projection folders into the staged projection's retired folder and the incoming ones
// from the staged projection into the root. Every step is skipped once done, so that a run killed part way through
// is finished by running this again, whatever was made at the folders' names meanwhile.
std::expected<void, std::string> putInPlace(const std::filesystem::path& root, const std::filesystem::path& staging,
                                            const Incoming& incoming, std::vector<std::string>& notes) {
    const auto retired = staging / retiredFolder;
    if (!ContainerFiles::createFolders(retired))
        return Error("cannot create " + retired.string());
    for (const auto& name : projectionFolders()) {
        const auto comes = incoming.find(name);
        if (comes != incoming.end() && placed(root, name, comes->second))
            continue;
        if (present(root / name)) {
            if (present(retired / name))
                notes.push_back((root / name).string() +
                                ": made again after an interrupted run had moved the tree aside (by a save, say); " +
                                "removed with the projection it replaced");
            if (auto moved = retire(root / name, retired, name); !moved)
                return moved;
            if (auto step = reached("retired " + name); !step)
                return step;
        }
        if (comes != incoming.end()) {
            if (folderInode(staging / name) != comes->second)
                return Error("the staged " + (staging / name).string() + " is missing");
            if (auto moved = putAt(staging / name, root / name, retired, name, notes); !moved)
                return Error("cannot put the new projection in place of " + (root / name).string());
            if (auto step = reached("placed " + name); !step)
                return step;
        }
    }
    return {};
}

// Undoes putInPlace: what came in goes back to the staged projection and what stood before back to the root, in
// reverse order, whatever was made at the folders' names meanwhile.
std::expected<void, std::string> putBack(const std::filesystem::path& root, const std::filesystem::path& staging,
                                         const Incoming& incoming, std::vector<std::string>& notes) {
    const auto retired = staging / retiredFolder;
    auto names = projectionFolders();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const auto& name = *it;
        if (const auto comes = incoming.find(name); comes != incoming.end() && placed(root, name, comes->second))
            if (auto moved = putAt(root / name, staging / name, retired, name, notes); !moved)
                return moved;
        if (present(retired / name))
            if (auto moved = putAt(retired / name, root / name, retired, name, notes); !moved)
                return moved;
    }
    return {};
}

// The folders that a killed run's mark lists, each with the inode of the folder that comes in, told apart from what
// else stands at its name; or why the staged projection cannot be finished. Everything is checked before anything is
// moved, so that no folder of the root is moved aside for one that cannot take its place. Where the mark's inode
// matches neither the staged folder nor the root's (the container was copied, which gives every file a new inode),
// the names and what stands on disk decide, as for a mark of an earlier version: a folder still staged has not come
// in; one that is no longer staged came in, and the root's stands.
std::expected<Incoming, std::string> resolveMark(const std::filesystem::path& root,
                                                 const std::filesystem::path& staging, const Incoming& marked,
                                                 std::vector<std::string>& notes) {
    const auto retired = staging / retiredFolder;
    if (present(retired) && !folderInode(retired))
        return Error("its " + std::string(retiredFolder) + " is not a folder");
    Incoming incoming;
    bool byName = false;
    for (const auto& [name, inode] : marked) {
        if (inode != 0 && (placed(root, name, inode) || folderInode(staging / name) == inode)) {
            incoming.emplace(name, inode);
            continue;
        }
        byName = byName || inode != 0;
        if (present(staging / name)) {
            const auto staged = folderInode(staging / name);
            if (!staged)
                return Error("the staged " + (staging / name).string() + " is not a folder");
            incoming.emplace(name, *staged);
        } else if (const auto standing = folderInode(root / name)) {
            incoming.emplace(name, *standing);
        } else {
            return Error("the staged " + (staging / name).string() + " is missing");
        }
    }
    if (byName)
        notes.push_back("the mark in " + staging.string() +
                        " names folders by inodes that are no longer theirs (the container was copied, say); " +
                        "telling them by their names");
    return incoming;
}

// Gives up a killed run's staged projection that cannot be finished: what the run had moved aside goes back where the
// root now lacks it, so that the earlier projection still fills; the caller then removes the rest. Only a folder
// retired under its own name is the earlier projection's, and nothing is taken through a link.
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

} // namespace

void stopPoint(std::string_view step) {
    const char* stopAt = std::getenv("KEELFILL_SEED_STOP_AT");
    if (stopAt && step == stopAt)
        std::raise(SIGKILL);
    const char* pauseAt = std::getenv("KEELFILL_SEED_PAUSE_AT");
    if (pauseAt && step == pauseAt)
        std::raise(SIGSTOP);
}

std::optional<std::string> integerPastRange(const json::Value& input) {
    const std::function<std::optional<std::string>(const json::Value&, const std::string&)> find =
        [&find](const json::Value& value, const std::string& where) -> std::optional<std::string> {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return numberPastRange(where.empty() ? "input" : where, std::to_string(value.get<std::uint64_t>()));
        if (value.is_binary()) // a number parseInput() marked
            return numberPastRange(where.empty() ? "input" : where,
                                   std::string(value.get_binary().begin(), value.get_binary().end()));
        if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i)
                if (auto found = find(value[i], fmt::format("{}[{}]", where, i)))
                    return found;
        } else if (value.is_object()) {
            for (const auto& [name, member] : value.items())
                if (auto found = find(member, where.empty() ? name : where + "." + name))
                    return found;
        }
        return std::nullopt;
    };
    return find(input, "");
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

std::expected<Projection, std::string> buildProjection(const json::Value& input, std::span<const std::uint8_t> key) {
    if (!input.is_object())
        return Error("the input must be a JSON object");
    Projection projection;
    auto& summary = projection.summary;
    const std::filesystem::path global = "global-autofill";
    const auto add = [&](std::filesystem::path file, const std::string& jsonText) -> std::expected<void, std::string> {
        auto sealed = sealedText(file, jsonText, key);
        if (!sealed)
            return Error(sealed.error());
        projection.files.emplace_back(std::move(file), std::move(*sealed));
        return {};
    };

    const std::pair<const char*, const char*> globalFiles[] = {{"spaces", "spaces.wksp"},
                                                               {"credentials", "credentials.wksp"},
                                                               {"trustedCertificates", "trusted-certificates.wksp"}};
    for (const auto& [member, fileName] : globalFiles) {
        const auto it = input.find(member);
        if (it == input.end())
            continue;
        if (!it->is_object())
            return Error(fmt::format("\"{}\" must be an object", member));
        if (auto added = add(global / fileName, json::dump(*it).value_or("")); !added)
            return Error(added.error());
        ++summary.globalFiles;
    }

    if (const auto it = input.find("gate"); it != input.end()) {
        std::string text;
        if (const auto number = signedInteger(*it))
            text = std::to_string(*number);
        else if (it->is_string())
            text = it->get<std::string>();
        else
            return Error("\"gate\" must be an integer or a text");
        projection.files.emplace_back(global / "lock.orrin", std::move(text));
        ++summary.globalFiles;
    }

    const auto vaults = input.find("vaults");
    if (vaults == input.end())
        return projection;
    if (!vaults->is_array())
        return Error("\"vaults\" must be an array");
    // Each vault has a file of its own: a second vault whose ids name the same file (the same ids, or ids that
    // differ only in characters that cannot stand in a file name) would replace the first one's entries.
    std::map<std::filesystem::path, std::size_t> vaultOfFile;
    for (std::size_t i = 0; i < vaults->size(); ++i) {
        const auto& vault = (*vaults)[i];
        const std::string where = fmt::format("vaults[{}]", i);
        if (!vault.is_object())
            return Error(where + " must be an object");
        const auto treeName = json::stringMember(vault, "tree");
        const auto tree = treeName ? AutofillPaths::treeFromRawValue(*treeName) : std::nullopt;
        if (!tree)
            return Error(where + ".tree must name one of the four tree folders");
        const auto userId = json::stringMember(vault, "userId").value_or("");
        const auto vaultId = json::stringMember(vault, "vaultId").value_or("");
        json::Value stored = json::Value::array();
        if (const auto entries = vault.find("entries"); entries != vault.end()) {
            if (!entries->is_array())
                return Error(where + ".entries must be an array");
            for (std::size_t j = 0; j < entries->size(); ++j) {
                auto entry = storedEntry((*entries)[j], fmt::format("{}.entries[{}]", where, j));
                if (!entry)
                    return Error(entry.error());
                stored.push_back(std::move(*entry));
                ++summary.entries;
            }
        }
        const auto file = std::filesystem::path(AutofillPaths::rawValue(*tree)) / AutofillPaths::sanitize(userId) /
                          AutofillPaths::sanitize(vaultId);
        if (const auto [earlier, added] = vaultOfFile.emplace(file, i); !added)
            return Error(
                fmt::format("{} and vaults[{}] would both be written to {}", where, earlier->second, file.string()));
        if (auto added = add(file, json::dump(stored).value_or("")); !added)
            return Error(added.error());
        ++summary.vaultFiles;
    }
    return projection;
}

StagedProjection::StagedProjection(std::filesystem::path root, std::filesystem::path staging)
    : root_(std::move(root)), staging_(std::move(staging)) {}

StagedProjection::StagedProjection(StagedProjection&& other) noexcept
    : root_(std::move(other.root_)), staging_(std::exchange(other.staging_, {})),
      leftForNextRun_(other.leftForNextRun_) {}

StagedProjection::~StagedProjection() {
    std::error_code ec;
    if (!staging_.empty())
        std::filesystem::remove_all(staging_, ec);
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

std::expected<std::vector<std::string>, std::string> StagedProjection::commit() {
    if (staging_.empty())
        return Error("the projection was already put in place");
    // From here on the staged projection is the one that stands: a run killed during the swap is finished by the
    // next one, which reads from the mark which folders come in.
    Incoming incoming;
    std::error_code ec;
    for (const auto& name : projectionFolders())
        if (name == globalFolder || !std::filesystem::is_empty(staging_ / name, ec))
            if (const auto inode = folderInode(staging_ / name))
                incoming.emplace(name, *inode);
    std::string mark;
    for (const auto& [name, inode] : incoming)
        mark.append(fmt::format("{} {}\n", name, inode));
    if (!ContainerFiles::writeAtomically(staging_ / commitMark, mark))
        return Error("cannot write " + (staging_ / commitMark).string());
    stopPoint("marked");

    std::vector<std::string> notes;
    if (auto placed = putInPlace(root_, staging_, incoming, notes); !placed) {
        if (auto back = putBack(root_, staging_, incoming, notes); !back) {
            // The mark stays with everything staged, so that the next run puts the new projection in place.
            staging_.clear();
            leftForNextRun_ = true;
            return Error(placed.error() + "; the earlier projection could not be put back either (" + back.error() +
                         "): the next run puts the new one in place");
        }
        // The mark goes last, so that a run killed meanwhile is finished instead.
        std::filesystem::remove(staging_ / commitMark, ec);
        return Error(placed.error());
    }
    stopPoint("placed");
    std::filesystem::remove_all(std::exchange(staging_, {}), ec);
    return notes;
}

bool StagedProjection::leftForNextRun() const {
    return leftForNextRun_;
}

std::expected<std::vector<std::string>, std::string> StagedProjection::recover(const std::filesystem::path& root) {
    std::error_code ec;
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const auto status = std::filesystem::symlink_status(entry.path(), ec);
        if (entry.path().filename().string().starts_with(stagingPrefix) && std::filesystem::is_directory(status))
            left.push_back(entry.path());
    }
    if (ec)
        return Error("cannot read " + root.string());
    std::vector<std::string> notes;
    for (const auto& staging : left) {
        if (present(staging / commitMark)) {
            std::vector<std::string> found;
            auto incoming = readMark(staging);
            if (incoming)
                incoming = resolveMark(root, staging, *incoming, found);
            if (incoming) {
                notes.push_back("an interrupted run had begun to put its projection in place; finishing it (" +
                                staging.string() + ")");
                notes.insert(notes.end(), found.begin(), found.end());
                if (auto placed = putInPlace(root, staging, *incoming, notes); !placed)
                    return Error("cannot finish the interrupted run in " + staging.string() + ": " + placed.error());
            } else {
                notes.push_back("an interrupted run had begun to put its projection in place, but " + incoming.error() +
                                "; it cannot be finished, so it is removed (" + staging.string() + ")");
                giveBack(root, staging, notes);
            }
        } else {
            notes.push_back("an interrupted run had left its projection staged; removing it (" + staging.string() +
                            ")");
        }
        // Links and FIFOs in it are removed as they stand, never followed or opened.
        std::filesystem::remove_all(staging, ec);
        if (ec)
            return Error("cannot remove " + staging.string());
    }
    return notes;
}

} // namespace keelfill::seed
