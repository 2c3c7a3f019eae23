#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace keelfill {

// What tells one state of a file from another without reading it: its device and inode, its size, and its
// modification and status-change times. Writing the file, replacing it (a rename into place) or changing its
// permissions gives another stamp, so a reader may keep what it made of a file while the stamp holds.
//
// File times advance in ticks of the kernel's coarse clock, so two writes within one tick can leave equal stamps.
// A stamp taken less than a second after the file last changed is therefore not `settled`: what was read with it
// must be read again next time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since 1970
    std::int64_t changed = 0;  // nanoseconds since 1970
    bool settled = false;      // the file had not changed for a second when the stamp was taken

    // The same state of the file (`settled` aside).
    bool sameFile(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
               changed == other.changed;
    }

    // The stamp of the file (symbolic links followed), or nothing when it cannot be read. Take it before reading
    // the file: a change made during the read then shows as another stamp next time.
    static std::optional<FileStamp> of(const std::filesystem::path& file);
    // The same for the file `name` of an open folder (a descriptor), a symbolic link in its place not followed;
    // nothing with errno when it cannot be read.
    static std::optional<FileStamp> of(int folder, const std::filesystem::path& name);
};

} // namespace keelfill
