#pragma once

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

// Writes the whole file through a temporary file beside it that is renamed into place, so that readers never see
// half a file. False on any failure (the temporary file is removed).
bool writeAtomically(const std::filesystem::path& file, std::string_view contents);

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

} // namespace ContainerFiles

} // namespace keelfill
