#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// Resources of the program's bundle: files in $VELLORAN_RESOURCES_DIR when that is set (tests), else in
// share/keelfill beside the executable, else in ../share/keelfill (an installed layout).
namespace Bundle {

// The path of "<name>.<extension>" in the first resource folder that holds it; nothing when none does.
std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view extension);

} // namespace Bundle

} // namespace platform
