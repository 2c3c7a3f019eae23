/*
 * Finds a named resource file by trying a short, ordered list of candidate folders and returning
 * the first one that holds it as a regular file.
 */
#include "platform/bundle/Bundle.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace platform::Bundle {

namespace {

// An empty variable counts as unset. If the running executable's link cannot be read, no folder is
// searched and every lookup fails.
std::vector<std::filesystem::path> resourceFolders() {
    if (const char* dir = std::getenv("VELLORAN_RESOURCES_DIR"); dir && *dir)
        return {dir};
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const auto folder = executable.parent_path();
    return {folder / "share" / "keelfill", folder.parent_path() / "share" / "keelfill"};
}

} // namespace

std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view extension) {
    const std::string fileName = std::string(name) + "." + std::string(extension);
    // A resource name is one file name, never a path.
    if (name.empty() || fileName.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    for (const auto& folder : resourceFolders()) {
        std::error_code ec;
        const auto path = folder / fileName;
        // Errors go to ec instead of being thrown, so an unreadable folder only moves the search
        // on to the next one.
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return std::nullopt;
}

} // namespace platform::Bundle
