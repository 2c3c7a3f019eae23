#pragma once

#include <string>

namespace keelfill {

// A state that a picker shows in place of (or above) its list; the two pickers share the layout.
struct ListMessage {
    std::string text;
    bool isError = false; // the view shows an error symbol

    bool operator==(const ListMessage&) const = default;
};

} // namespace keelfill
