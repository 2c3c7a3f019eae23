#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace keelfill::seed {

// Removes whatever stands at the path: a folder with everything in it, or a file, a link or a FIFO as it stands.
// Folders are walked without following links, and nothing but a folder is ever opened, so that nothing outside the
// path is touched. It goes on past what it cannot remove, so that as few sealed files as possible stay behind, and
// tells the first thing that stayed and why: "cannot remove <path>: <reason>". Nothing at the path is no failure.
std::expected<void, std::string> removeAll(const std::filesystem::path& path);

// The names in the open folder `folder` (a descriptor), each with the type its listing gives (DT_DIR, DT_REG,
// DT_UNKNOWN, ...), read whole, since a folder that changes while it is read may list a name twice or not at all; or
// the errno of the failure.
std::expected<std::vector<std::pair<std::string, unsigned char>>, int> folderEntries(int folder);

} // namespace keelfill::seed
