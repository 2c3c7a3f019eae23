#pragma once

// Strings that the exported functions return belong to the caller, who frees them with mirelle_string_free.

#include <string>

#include <gtest/gtest.h>

#include "mirelle.h"

namespace mirelle::test {

// Copies and releases a string the library returned; a null one fails the test and reads as empty.
inline std::string take(char* text) {
    EXPECT_NE(text, nullptr);
    if (!text)
        return {};
    std::string copy(text);
    mirelle_string_free(text);
    return copy;
}

} // namespace mirelle::test
