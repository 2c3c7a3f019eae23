#pragma once

// Hexadecimal text of bytes (fingerprints, digests) and the value of one digit.

#include <cstdint>
#include <span>
#include <string>

namespace keelfill::hex {

enum class Case { lower, upper };

// Two digits per byte, in order, without separators.
std::string encode(std::span<const std::uint8_t> bytes, Case letterCase = Case::lower);

// The value of one hexadecimal digit of either case, or -1 for any other character.
int digitValue(char c) noexcept;

} // namespace keelfill::hex
