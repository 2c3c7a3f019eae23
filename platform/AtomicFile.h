#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Small state files of the stand-ins (user defaults, the identity store, the file keychain's items): written whole
// through a temporary file beside the target that is renamed over it, so that a reader in another process sees the old
// file or the new one, never half of one. Files are created 0600 and folders 0700.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// The whole file, or nothing when it cannot be read (missing included).
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

} // namespace platform
