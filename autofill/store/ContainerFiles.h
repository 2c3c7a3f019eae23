#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace keelfill {

// How the store writes into the shared container: folders 0700, files 0600, whatever the process umask says,
// since the container holds nothing that other users of the machine should read.
namespace ContainerFiles {

// Creates the folder and any missing parents (0700). True when it exists afterwards.
bool createFolders(const std::filesystem::path& folder);

// Opens the folder `name` of the folder `parent` (a descriptor, or AT_FDCWD for a path), creating it (0700) when it is
// missing; never through a symbolic link in its place, and only a folder. Walking a path one folder at a time with
// it reaches a file that lies in the tree itself, whatever links stand on the way. The descriptor, or -1.
int openFolder(int parent, const std::filesystem::path& name);

// Writes the whole file through a temporary file beside it that is renamed into place, so that readers never see
// half a file. False on any failure (the temporary file is removed).
bool writeAtomically(const std::filesystem::path& file, std::string_view contents);
// The same for the file `name` of an open folder.
bool writeAtomically(int folder, const std::filesystem::path& name, std::string_view contents);

// Appends the bytes in a single write to a file opened with O_APPEND (created 0600 when missing), so that lines
// of concurrent writers, in this process or another, never overwrite each other. Only a regular file is written
// to, and never through a symbolic link in its place: anything else there (a link, a FIFO, a folder) is a failure
// at once. With `restartPast`, a file already larger than that many bytes is removed first and the bytes start a
// new one; its size is taken from the opened file itself.
bool append(const std::filesystem::path& file, std::string_view contents,
            std::optional<std::uintmax_t> restartPast = std::nullopt);

// Opens the file (created 0600 when missing) with `flags` (O_WRONLY | O_APPEND, O_RDWR, ...), non-blocking and
// close-on-exec, so that a FIFO in its place is not waited on; never through a symbolic link in its place, which
// would send the bytes or the lock elsewhere; and only a regular file. The descriptor, or -1.
int openRegularFile(const std::filesystem::path& file, int flags);
// The same for the file `name` of an open folder.
int openRegularFile(int folder, const std::filesystem::path& name, int flags);

// Takes the lock (flock: LOCK_SH or LOCK_EX) on the open file or folder, trying again until the deadline; a deadline
// already past tries once. True when it is held.
bool lockWithin(int descriptor, int operation, std::chrono::steady_clock::time_point deadline);

} // namespace ContainerFiles

} // namespace keelfill
