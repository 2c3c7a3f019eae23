/*
 * Finds a bundled resource file by name and extension, trying the candidate folders in order and
 * returning the first path that is a regular file. The folder list is rebuilt on every call, so
 * the environment is read afresh each time.
 */
#include "autofill/views/ViewResources.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace keelfill::views {

namespace {

std::vector<std::filesystem::path> resourceFolders() {
    // A set, non-empty variable is the only folder searched: no fallback to the executable's
    // folders.
    if (const char* dir = std::getenv("VELLORAN_RESOURCES_DIR"); dir && *dir)
        return {dir};
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the executable's path cannot be read, there are no folders and every lookup gives
    // nullopt.
    if (ec)
        return {};
    const auto folder = executable.parent_path();
    return {folder / "share" / "keelfill", folder.parent_path() / "share" / "keelfill"};
}

} // namespace

std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view extension) {
    const std::string fileName = std::string(name) + "." + std::string(extension);
    // The slash test covers the extension as well, so neither part can reach outside the folders.
    if (name.empty() || fileName.find('/') != std::string::npos)
        return std::nullopt;
    for (const auto& folder : resourceFolders()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / fileName, ec))
            return folder / fileName;
    }
    return std::nullopt;
}

} // namespace keelfill::views
