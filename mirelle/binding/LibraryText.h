#pragma once

// How the wrappers take strings from the library: copied, then released (and wiped) with mirelle_string_free.

#include <cstdlib>
#include <string>

#include "mirelle.h"

namespace mirelle::binding {

// The exported functions never return a null string; one here is a broken invariant, not a failure to report.
template <class Text = std::string> Text takeLibraryText(char* text) {
    if (!text)
        std::abort();
    Text copy(text);
    mirelle_string_free(text);
    return copy;
}

} // namespace mirelle::binding
