#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The shared container of an application group: $VELLORAN_APP_GROUP_DIR when set, else the folder
// $XDG_DATA_HOME/<group id> (~/.local/share/<group id>) when it exists. Absent otherwise. Read afresh on each call.
std::optional<std::filesystem::path> appGroupContainer(std::string_view groupId);

} // namespace platform
