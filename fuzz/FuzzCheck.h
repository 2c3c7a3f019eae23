#pragma once

// The harnesses' one way to say that a property of an input does not hold: the run stops there, so that libFuzzer
// keeps the input that broke it.

#include <cstdlib>

namespace keel::fuzz {

inline void check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace keel::fuzz
