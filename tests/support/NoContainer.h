#pragma once

// For the test programs that run without an App Group container for the whole process: one object of this type, made
// while the program starts, sets the process up before anything asks for the container root (worked out once per
// process).

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace keel::test {

// Neither the variable nor a folder under XDG_DATA_HOME (or HOME, the same folder) names a container; the keychain
// is a folder of the process's own.
struct NoContainer {
    TempDir dataHome, keychain;
    NoContainer() {
        ::unsetenv("VELLORAN_APP_GROUP_DIR");
        ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        ::setenv("HOME", dataHome.path().c_str(), 1);
        ::setenv("VELLORAN_KEYCHAIN_DIR", keychain.path().c_str(), 1);
    }
};

} // namespace keel::test
