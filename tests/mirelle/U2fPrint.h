#pragma once

// Lets GoogleTest show U2F errors by their text in failure messages.

#include <ostream>

#include "u2f/Error.h"

namespace mirelle::u2f::error {

inline void PrintTo(const Error& error, std::ostream* out) {
    *out << "Error(" << static_cast<int>(error.kind()) << ", \"" << error.message() << "\")";
}

} // namespace mirelle::u2f::error
