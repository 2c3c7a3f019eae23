#include "tools/keelfill-seed/FolderRename.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keelfill::seed {

namespace {

// Said once: every rename of a run meets the same file system.
void sayFlagsRefused(int error) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::cerr << fmt::format("keelfill-seed: the container's file system refuses renames with flags ({}): plain "
                                 "renames stand in, so a folder being replaced is missing for a moment\n",
                                 std::strerror(error));
}

// RENAME_NOREPLACE with plain calls: a rename of a folder replaces only the empty folder just made in its place.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        // A rename of what is not a folder replaces any file; a second name cannot.
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
            return false;
        if (::unlink(from.c_str()) == 0)
            return true;
    } else {
        if (::mkdir(to.c_str(), 0700) != 0)
            return false;
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
    }
    const int error = errno;
    // The link or the folder made above; a folder another process has put something in meanwhile stays.
    if (S_ISDIR(st.st_mode))
        ::rmdir(to.c_str());
    else
        ::unlink(to.c_str());
    errno = error;
    return false;
}

// RENAME_EXCHANGE with plain calls; as it, nothing is moved where either side is missing.
bool exchangeInTwo(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::function<bool()>& moveAside) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || ::lstat(to.c_str(), &st) != 0)
        return false;
    if (!moveAside) {
        errno = EINVAL;
        return false;
    }
    return moveAside() && moveWithoutReplacing(from, to);
}

} // namespace

bool renameFolder(const std::filesystem::path& from, const std::filesystem::path& to, Rename how,
                  const std::function<bool()>& moveAside) {
    const unsigned flags = how == Rename::exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    sayFlagsRefused(errno);
    return how == Rename::exchange ? exchangeInTwo(from, to, moveAside) : moveWithoutReplacing(from, to);
}

} // namespace keelfill::seed
