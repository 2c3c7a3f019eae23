#pragma once

// Hexadecimal text of bytes (fingerprints, digests).

#include <cstdint>
#include <span>
#include <string>

namespace keelfill::hex {

enum class Case { lower, upper };

// Two digits per byte, in order, without separators.
std::string encode(std::span<const std::uint8_t> bytes, Case letterCase = Case::lower);

} // namespace keelfill::hex
