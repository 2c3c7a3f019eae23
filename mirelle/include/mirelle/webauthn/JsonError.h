#pragma once

// The error of the library's JSON reader (client data): what was wrong and the byte offset at which it was found.
// Like the CBOR reader's texts, these describe found values by kind, never by content.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace mirelle::webauthn {

class JsonError {
public:
    JsonError(std::string text, std::size_t offset) : text_(std::move(text)), offset_(offset) {}

    const std::string& text() const noexcept { return text_; }
    std::size_t offset() const noexcept { return offset_; }
    // The text, then " at offset " and the offset unless it is 0.
    std::string message() const;
    // Error { message: "…", offset: 12 }
    std::string debugText() const;

    friend bool operator==(const JsonError&, const JsonError&) = default;

private:
    std::string text_;
    std::size_t offset_;
};

// The JSON parser skips a leading byte-order mark and stops at a NUL byte as if the input ended there; neither is
// white space in JSON text. This refuses the mark and gives the bytes before the first NUL, which is what the parser
// may see; a reader that parsed them must then refuse the rest with trailingAfterNul.
std::expected<std::span<const std::uint8_t>, JsonError> jsonTextBeforeNul(std::span<const std::uint8_t> json);
// "trailing characters" at the NUL, when the text had one.
std::expected<void, JsonError> trailingAfterNul(std::span<const std::uint8_t> json,
                                                std::span<const std::uint8_t> parsed);

} // namespace mirelle::webauthn
