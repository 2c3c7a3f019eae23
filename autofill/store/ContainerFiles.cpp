#include "autofill/store/ContainerFiles.h"

#include <cerrno>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keelfill::ContainerFiles {

namespace {

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string temporarySuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return ".tmp-" + std::to_string(generator()) + ".tmp";
}

} // namespace

bool createFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty())
        return false;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !createFolders(parent))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return std::filesystem::is_directory(folder, ec);
}

int openFolder(int parent, const std::filesystem::path& name) {
    // Made first, so that nothing else is there to open when it was missing; a link or a file made in its place
    // meanwhile is refused by the open below all the same.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool writeAtomically(const std::filesystem::path& file, std::string_view contents) {
    return writeAtomically(AT_FDCWD, file, contents);
}

bool writeAtomically(int folder, const std::filesystem::path& name, std::string_view contents) {
    // The temporary name ends in ".tmp", which the readers of the vault trees skip.
    const std::filesystem::path temporary = name.string() + temporarySuffix();
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, contents);
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0)
        return true;
    ::unlinkat(folder, temporary.c_str(), 0);
    return false;
}

int openRegularFile(const std::filesystem::path& file, int flags) {
    return openRegularFile(AT_FDCWD, file, flags);
}

int openRegularFile(int folder, const std::filesystem::path& name, int flags) {
    const int fd = ::openat(folder, name.c_str(), flags | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool lockWithin(int descriptor, int operation, std::chrono::steady_clock::time_point deadline) {
    constexpr std::chrono::milliseconds retryInterval{10};
    while (::flock(descriptor, operation | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(retryInterval);
    }
    return true;
}

bool append(const std::filesystem::path& file, std::string_view contents, std::optional<std::uintmax_t> restartPast) {
    int fd = openRegularFile(file, O_WRONLY | O_APPEND | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened {};
    if (restartPast && ::fstat(fd, &opened) == 0 && static_cast<std::uintmax_t>(opened.st_size) > *restartPast) {
        // Removed only while the name still stands for the file just measured (unlink never follows a link): one
        // that another writer has already started afresh is kept.
        struct stat named {};
        if (::lstat(file.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(file.c_str());
        ::close(fd);
        fd = openRegularFile(file, O_WRONLY | O_APPEND | O_NOCTTY);
        if (fd < 0)
            return false;
    }
    // One write call: with O_APPEND the kernel places it at the end as a whole.
    bool ok = writeAll(fd, contents);
    ok = (::close(fd) == 0) && ok;
    return ok;
}

} // namespace keelfill::ContainerFiles
