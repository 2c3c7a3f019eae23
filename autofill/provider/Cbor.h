#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Just enough CBOR to hand a bare stored key to the library, which signs only with its private-key record.
namespace Cbor {

// The record {"key_alg": algorithm, "private_key": [key bytes as unsigned integers]}, always in that byte order.
SecretBytes wrapPrivateKey(std::span<const std::uint8_t> key, std::string_view algorithm);

// Whether the bytes already look like such a record: a CBOR map whose bytes contain the text item "key_alg".
bool looksLikeWrappedKey(std::span<const std::uint8_t> bytes);

// The head of a data item: major type 0 to 7 and its value (up to 32 bits).
SecretBytes header(std::uint8_t majorType, std::uint64_t value);

} // namespace Cbor

} // namespace keelfill
