#pragma once

// The input/output error of the library's byte readers; running out of bytes is the one they report.

#include <cstdint>
#include <string>

#include "mirelle/Export.h"

namespace mirelle::webauthn {

class MIRELLE_API IoError {
public:
    enum class Kind : std::uint8_t { UnexpectedEof, Other };

    IoError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    // A structure ended before a field it announces: "failed to fill whole buffer".
    static IoError unexpectedEof() { return IoError(Kind::UnexpectedEof, "failed to fill whole buffer"); }

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return text_; }
    // Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }
    std::string debugText() const;

    friend bool operator==(const IoError&, const IoError&) = default;

private:
    Kind kind_;
    std::string text_;
};

} // namespace mirelle::webauthn
