#pragma once

// Hexadecimal text: written in lower case, read in either case.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelle::codec {

class HexError {
public:
    enum class Kind : std::uint8_t { OddLength, InvalidCharacter };

    HexError(Kind kind, std::size_t offset) noexcept : kind_(kind), offset_(offset) {}

    Kind kind() const noexcept { return kind_; }
    std::size_t offset() const noexcept { return offset_; }
    // "Odd number of digits", "Invalid character at offset 5".
    std::string message() const;

    friend bool operator==(const HexError&, const HexError&) = default;

private:
    Kind kind_;
    std::size_t offset_;
};

// The value of one hex digit, either case; -1 for any other character.
int hexDigitValue(char c) noexcept;

std::string hexEncode(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, HexError> hexDecode(std::string_view text);

} // namespace mirelle::codec
