#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace keelfill::views {

// The views' bundle resources (the icon font, the logo): "<name>.<extension>" in $VELLORAN_RESOURCES_DIR when that
// is set (tests), else in share/keelfill beside the executable, else in ../share/keelfill (an installed layout).
std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view extension);

} // namespace keelfill::views
