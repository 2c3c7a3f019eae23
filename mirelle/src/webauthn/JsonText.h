#pragma once

// What the JSON readers of client data and U2F messages do about bytes their parser treats specially.

#include <cstdint>
#include <expected>
#include <span>

#include "mirelle/webauthn/JsonError.h"

namespace mirelle::webauthn {

// The JSON parser skips a leading byte-order mark and stops at a NUL byte as if the input ended there; neither is
// white space in JSON text. This refuses the mark and gives the bytes before the first NUL, which is what the parser
// may see; a reader that parsed them must then refuse the rest with trailingAfterNul.
std::expected<std::span<const std::uint8_t>, JsonError> jsonTextBeforeNul(std::span<const std::uint8_t> json);
// "trailing characters" at the NUL, when the text had one.
std::expected<void, JsonError> trailingAfterNul(std::span<const std::uint8_t> json,
                                                std::span<const std::uint8_t> parsed);

} // namespace mirelle::webauthn
