#include "tools/keelfill-seed/FolderRemoval.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keelfill::seed {

namespace {

// The first thing that could not be removed, and the errno that said why.
struct Failure {
    std::filesystem::path path;
    int error = 0;
};

void keepFirst(std::optional<Failure>& first, const std::filesystem::path& path, int error) {
    if (!first)
        first = Failure{path, error};
}

void removeAt(int parent, const std::string& name, unsigned char type, const std::filesystem::path& shown,
              std::optional<Failure>& first);

// Removes everything in the open folder `folder` (shown as `shown`).
void empty(int folder, const std::filesystem::path& shown, std::optional<Failure>& first) {
    const auto entries = folderEntries(folder);
    if (!entries) {
        keepFirst(first, shown, entries.error());
        return;
    }
    for (const auto& [name, type] : *entries)
        removeAt(folder, name, type, shown / name, first);
}

// Removes `name` of the folder `parent` (a descriptor, or AT_FDCWD for a path), whose type the listing gave.
void removeAt(int parent, const std::string& name, unsigned char type, const std::filesystem::path& shown,
              std::optional<Failure>& first) {
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                keepFirst(first, shown, errno);
            return;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) {
        if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
            return;
        // Made a folder since it was listed: emptied as one below.
        if (errno != EISDIR) {
            keepFirst(first, shown, errno);
            return;
        }
    }
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT)
            return;
        // No longer a folder (a link or a FIFO made in its place): removed as it stands.
        if ((errno == ENOTDIR || errno == ELOOP) && (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT))
            return;
        keepFirst(first, shown, errno);
        return;
    }
    empty(folder, shown, first);
    ::close(folder);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        keepFirst(first, shown, errno);
}

} // namespace

std::expected<std::vector<std::pair<std::string, unsigned char>>, int> folderEntries(int folder) {
    const int listing = ::dup(folder);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        const int error = errno;
        if (listing >= 0)
            ::close(listing);
        return std::unexpected(error);
    }
    std::vector<std::pair<std::string, unsigned char>> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            entries.emplace_back(name, entry->d_type);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return std::unexpected(error);
    return entries;
}

std::expected<void, std::string> removeAll(const std::filesystem::path& path) {
    std::optional<Failure> first;
    removeAt(AT_FDCWD, path.string(), DT_UNKNOWN, path, first);
    if (first)
        return std::unexpected(fmt::format("cannot remove {}: {}", first->path.string(), std::strerror(first->error)));
    return {};
}

} // namespace keelfill::seed
