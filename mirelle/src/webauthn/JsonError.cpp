/*
 * Formats a JSON error. message leaves out the position when the offset is zero, so "bad" at 0
 * stays "bad", but at 7 it becomes "bad at offset 7".
 */
#include "mirelle/webauthn/JsonError.h"

#include <fmt/format.h>

#include "util/DebugText.h"

namespace mirelle::webauthn {

std::string JsonError::message() const {
    if (offset_ == 0)
        return text_;
    return fmt::format("{} at offset {}", text_, offset_);
}

std::string JsonError::debugText() const {
    return fmt::format("Error {{ message: {}, offset: {} }}", debugQuote(text_), offset_);
}

} // namespace mirelle::webauthn
