#pragma once

#include <string>

#include "autofill/store/AutofillSpaces.h"

namespace keelfill {

enum class SpaceKind { cloud, zorvex };

// A workspace paired with its kind.
struct SpaceEntry {
    AutofillSpace space;
    SpaceKind kind = SpaceKind::cloud;

    // "cloud|" or "zorvex|" and the space id (empty when absent): lists key on it, the forms store it.
    std::string id() const { return (kind == SpaceKind::zorvex ? "zorvex|" : "cloud|") + space.id.value_or(""); }
};

} // namespace keelfill
