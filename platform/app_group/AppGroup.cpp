/*
 * Finds an application group's container folder from the environment, read afresh on each call,
 * and returns only folders that exist unless the override variable is set.
 */
#include "platform/app_group/AppGroup.h"

#include <cstdlib>
#include <system_error>

namespace platform {

std::optional<std::filesystem::path> appGroupContainer(std::string_view groupId) {
    // The override is returned as given, without checking the group id or whether the folder
    // exists.
    if (const char* dir = std::getenv("VELLORAN_APP_GROUP_DIR"); dir && *dir)
        return std::filesystem::path(dir);
    // The id must be a single path component, so the result is exactly one folder below the base
    // and never above it.
    if (groupId.empty() || groupId.find('/') != std::string_view::npos || groupId == "." || groupId == "..")
        return std::nullopt;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        return std::nullopt;
    std::error_code ec;
    auto dir = base / std::filesystem::path(groupId);
    if (!std::filesystem::is_directory(dir, ec))
        return std::nullopt;
    return dir;
}

} // namespace platform
