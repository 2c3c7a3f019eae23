#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Small state files of the stand-ins (user defaults, the identity store, the file keychain's items): written whole
// through a temporary file beside the target that is renamed over it, so that a reader in another process sees the old
// file or the new one, never half of one. Files are created 0600 and folders 0700.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// The whole of a regular file, or nothing when it cannot be read: missing, no permission, not a regular file, or
// larger than `limit` bytes (errno says which: EISDIR for a folder, EINVAL for anything else that is not a regular
// file, EFBIG for a file over the limit). A FIFO or a device is refused without waiting for the other end, so a
// file that someone replaced by one never holds the reader up.
std::optional<std::string> readWholeFile(const std::filesystem::path& file,
                                         std::size_t limit = std::numeric_limits<std::size_t>::max());
// The same for the file `name` of an open folder (a descriptor, or AT_FDCWD), opened with the extra `flags`
// (O_NOFOLLOW: never read through a symbolic link in its place, ELOOP).
std::optional<std::string> readWholeFileAt(int folder, const std::filesystem::path& name, int flags,
                                           std::size_t limit = std::numeric_limits<std::size_t>::max());

} // namespace platform
