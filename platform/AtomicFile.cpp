/*
 * Writes small files through a temporary file and a rename, and reads whole regular files under a
 * size limit. writeFileAtomically creates any missing folders and writes a uniquely named hidden
 * file in the target's folder. It syncs and closes that file, then renames it over the target, and
 * removes it on any failure after it was created. readWholeFile is readWholeFileAt relative to the
 * current directory with no extra flags.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

namespace platform {

namespace {

// Creates parents first, recursing up to a folder that exists; comparing parent_path() with folder
// stops at the root, whose parent is itself. EEXIST is tolerated because another process may
// create the same folder meanwhile, and the final check fails when the path exists as something
// other than a folder.
bool createFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    if (folder.has_parent_path() && folder.parent_path() != folder && !createFolders(folder.parent_path()))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return std::filesystem::is_directory(folder, ec);
}

// Turns eight random bytes into sixteen lowercase hex digits; O_EXCL below still refuses the name
// if it already exists.
std::string randomSuffix() {
    unsigned char bytes[8] = {};
    RAND_bytes(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents) {
    if (!file.has_filename() || !createFolders(file.parent_path().empty() ? "." : file.parent_path()))
        return false;
    // The temporary file sits in the target's own folder, so the rename stays on one filesystem,
    // where it replaces the target in a single step.
    const auto tmp = file.parent_path() / ("." + file.filename().string() + "." + randomSuffix() + ".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t written = 0;
    // Loops over short writes and retries EINTR. A write that returns 0 ends the loop as a failure
    // instead of spinning, and empty contents skip the loop and produce an empty file.
    while (ok && written < contents.size()) {
        const auto n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t>(n);
    }
    // fsync and close run even after a failed write, so the descriptor is always closed, and the
    // data is on disk before the rename makes it visible.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::size_t limit) {
    return readWholeFileAt(AT_FDCWD, file, 0, limit);
}

std::optional<std::string> readWholeFileAt(int folder, const std::filesystem::path& name, int flags,
                                           std::size_t limit) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; the flag does not change how a regular file
    // reads.
    const int fd = ::openat(folder, name.c_str(), flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor and then restores errno, since close may overwrite the reason being
    // reported.
    const auto fail = [fd](int error) -> std::optional<std::string> {
        ::close(fd);
        errno = error;
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::uintmax_t>(st.st_size) > limit)
        return fail(EFBIG);

    std::string contents;
    contents.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        // The file may have grown since it was measured.
        if (static_cast<std::size_t>(n) > limit - contents.size())
            return fail(EFBIG);
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

} // namespace platform
