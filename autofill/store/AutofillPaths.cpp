#include "autofill/store/AutofillPaths.h"

#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "autofill/support/Text.h"
#include "platform/Descriptor.h"
#include "platform/app_group/AppGroup.h"

namespace keelfill::AutofillPaths {

namespace {

constexpr std::array<std::pair<Tree, std::string_view>, 4> treeNames = {{
    {Tree::cloud, "business-autofill"},
    {Tree::cloudPasskeys, "business-autofill-passkeys"},
    {Tree::zorvex, "zorvex-autofill"},
    {Tree::zorvexPasskeys, "zorvex-autofill-passkeys"},
}};

std::optional<std::filesystem::path> global(std::string_view file) {
    const auto& base = root();
    if (!base)
        return std::nullopt;
    return *base / globalFolder / file;
}

// What a reader takes for a vault file: neither a file being replaced nor the lock file beside one.
bool isVaultFileName(const char* name) {
    const auto extension = std::filesystem::path(name).extension();
    return extension != ".tmp" && extension != ".lock";
}

// Lists the folder (closed when done) into `files`, each file as `below` / its name, going into each folder as it is
// met. Links are not followed. False when part of it could not be listed: a folder in it that cannot be opened or
// read to its end, or an entry whose kind cannot be told (an entry gone meanwhile is simply no longer there).
bool listFiles(DIR* folder, const std::filesystem::path& below, std::vector<std::filesystem::path>& files) {
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            whole = whole && errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (std::string_view(name) == "." || std::string_view(name) == "..")
            continue;
        int type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(folder), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                whole = whole && errno == ENOENT;
                continue;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            const int inner = ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (DIR* listing = inner >= 0 ? ::fdopendir(inner) : nullptr) {
                whole = listFiles(listing, below / name, files) && whole;
            } else {
                // Gone meanwhile, it holds nothing; replaced by what is no folder, it is no folder of the tree.
                whole = whole && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP);
                if (inner >= 0)
                    ::close(inner);
            }
        } else if (type == DT_REG && isVaultFileName(name)) {
            files.push_back(below / name);
        }
    }
    ::closedir(folder);
    return whole;
}

bool keepsAsIs(std::string_view character) {
    if (character.size() != 1)
        return false;
    const char c = character[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string_view rawValue(Tree tree) {
    for (const auto& [t, name] : treeNames)
        if (t == tree)
            return name;
    return {};
}

std::optional<Tree> treeFromRawValue(std::string_view raw) {
    for (const auto& [t, name] : treeNames)
        if (name == raw)
            return t;
    return std::nullopt;
}

const std::optional<std::filesystem::path>& root() {
    // Resolved once: a container that appears later is not seen by this process.
    static const std::optional<std::filesystem::path> resolved = []() -> std::optional<std::filesystem::path> {
        auto container = platform::appGroupContainer(appGroup);
        if (!container)
            return std::nullopt;
        return *container / "autofill";
    }();
    return resolved;
}

std::optional<std::filesystem::path> tree(Tree which) {
    const auto& base = root();
    if (!base)
        return std::nullopt;
    return *base / rawValue(which);
}

std::optional<std::filesystem::path> spaces() {
    return global("spaces.wksp");
}
std::optional<std::filesystem::path> credentials() {
    return global("credentials.wksp");
}
std::optional<std::filesystem::path> gate() {
    return global("lock.orrin");
}

std::optional<std::filesystem::path> vaultFile(Tree which, std::string_view userId, std::string_view vaultId) {
    const auto folder = tree(which);
    if (!folder)
        return std::nullopt;
    return *folder / sanitize(userId) / sanitize(vaultId);
}

int openRoot() {
    const auto& base = root();
    if (!base) {
        errno = ENOENT;
        return -1;
    }
    return ::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openTree(int root, Tree which) {
    return ::openat(root, std::string(rawValue(which)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

Listing listVaultFiles(int treeFolder) {
    Listing listing;
    // A descriptor of its own for the listing, which closes it; read from the start whatever was read before.
    const int own = ::dup(treeFolder);
    DIR* folder = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!folder) {
        if (own >= 0)
            ::close(own);
        listing.whole = false;
        return listing;
    }
    ::rewinddir(folder);
    listing.whole = listFiles(folder, {}, listing.files);
    return listing;
}

std::vector<std::filesystem::path> vaultFiles(Tree which) {
    std::vector<std::filesystem::path> files;
    const platform::Descriptor rootFolder(openRoot());
    const platform::Descriptor folder(rootFolder ? openTree(rootFolder.get(), which) : -1);
    if (!folder)
        return files;
    files = listVaultFiles(folder.get()).files;
    for (auto& file : files)
        file = *root() / rawValue(which) / file;
    return files;
}

std::filesystem::path lockFile(const std::filesystem::path& vaultFile) {
    return vaultFile.string() + ".lock";
}

std::string sanitize(std::string_view text) {
    if (text.empty())
        return "_";
    std::string out;
    out.reserve(text.size());
    for (const auto character : keelfill::text::characters(text)) {
        if (keepsAsIs(character))
            out.append(character);
        else
            out.push_back('_');
    }
    return out;
}

} // namespace keelfill::AutofillPaths
