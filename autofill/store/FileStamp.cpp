/*
 * Builds FileStamps from stat results; the two `of` functions differ only in how they stat, by
 * path following links or under an open folder without following one. stampOf copies identity,
 * size and both times, then marks the stamp settled by comparing them with the wall clock read at
 * the same moment.
 */
#include "autofill/store/FileStamp.h"

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace keelfill {

namespace {

constexpr std::int64_t second = 1'000'000'000;

// Whole nanoseconds since 1970, e.g. tv_sec 2 and tv_nsec 500000000 give 2500000000.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * second + time.tv_nsec;
}

// The stamp of what was found, taken now.
FileStamp stampOf(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    FileStamp stamp{static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::int64_t>(st.st_size),
                    nanoseconds(st.st_mtim),
                    nanoseconds(st.st_ctim),
                    false};
    const std::int64_t latest = std::max(stamp.modified, stamp.changed);
    // The later of the two times decides: latest at 10.2 s and now at 11.1 s is 0.9 s apart, so
    // the stamp is not settled.
    stamp.settled = nanoseconds(now) - latest >= second;
    return stamp;
}

} // namespace

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<FileStamp> FileStamp::of(int folder, const std::filesystem::path& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return stampOf(st);
}

} // namespace keelfill
