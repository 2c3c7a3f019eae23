#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Whether JSON text opens arrays and objects more than `limit` deep, brackets inside strings not counted. A parsed
// value is copied, compared and written out by recursion, once per level, so such text is refused before it is
// parsed. A closing bracket without an opening one counts nothing (the parser refuses that text anyway).
inline bool jsonNestsDeeperThan(std::string_view text, std::size_t limit) noexcept {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace platform
