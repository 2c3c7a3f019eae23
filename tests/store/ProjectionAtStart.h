#pragma once

// For the test sources whose program keeps one App Group container and one file keychain for the whole process:
// including this sets them up while the program starts, before anything resolves the container root. Every source of
// a program shares the one `keelfill::test::env`.

#include "tests/store/StoreTestSupport.h"

namespace keelfill::test {

inline const Projection& env = projection();

} // namespace keelfill::test
