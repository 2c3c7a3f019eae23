#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mirelle/Export.h"

namespace mirelle::codec {

// Why a text is not base64. The message names the position, never the character found there, because these
// texts can be keys.
class MIRELLE_API Base64Error {
public:
    enum class Kind : std::uint8_t {
        InvalidSymbol, // a character outside the alphabet (or "=" before the end)
        InvalidLength, // one character left over after the last group of four
        InvalidPadding // "=" in a number or place that does not match the data length
    };

    Base64Error(Kind kind, std::size_t offset) noexcept : kind_(kind), offset_(offset) {}

    Kind kind() const noexcept { return kind_; }
    std::size_t offset() const noexcept { return offset_; }

    // "Invalid symbol at offset 3", "Invalid input length", "Invalid padding".
    std::string message() const;
    // The diagnostic form used inside the library's debug texts, e.g. InvalidSymbol { offset: 3 }.
    std::string debugText() const;

    friend bool operator==(const Base64Error&, const Base64Error&) = default;

private:
    Kind kind_;
    std::size_t offset_;
};

} // namespace mirelle::codec
