#pragma once

// The error of the library's JSON reader (client data): what was wrong and the byte offset at which it was found.
// Like the CBOR reader's texts, these describe found values by kind, never by content.

#include <cstddef>
#include <string>

#include "mirelle/Export.h"

namespace mirelle::webauthn {

class MIRELLE_API JsonError {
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

} // namespace mirelle::webauthn
