#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keelfill::views {

// The custom icon names that entries may carry ("SampleKey1", ...) and their code points in the icon font.
namespace CustomIconCodepoints {

// The 170 pairs in their fixed order; names and code points are unique.
const std::vector<std::pair<std::string, std::int64_t>>& pairs();
// The same as a table by name, built once on first use.
const std::unordered_map<std::string, std::int64_t>& table();

} // namespace CustomIconCodepoints

} // namespace keelfill::views
