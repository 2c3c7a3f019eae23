/*
 * Shows an I/O error for debugging as its kind (UnexpectedEof, or Other for any other kind)
 * followed by its quoted message.
 */
#include "mirelle/webauthn/IoError.h"

#include <fmt/format.h>

#include "util/DebugText.h"

namespace mirelle::webauthn {

std::string IoError::debugText() const {
    return fmt::format("Error {{ kind: {}, message: {} }}", kind_ == Kind::UnexpectedEof ? "UnexpectedEof" : "Other",
                       debugQuote(text_));
}

} // namespace mirelle::webauthn
