#pragma once

// The error of the library's CBOR reader and writer. Its message texts are part of the library's interface (they
// reach callers inside the library's error texts), so they are fixed here rather than taken from a package.
// Found values are described by their kind only, never by their content: these texts end up in trace lines and
// the records being read can hold key bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mirelle/Export.h"

namespace mirelle::cbor {

class MIRELLE_API Error {
public:
    enum class Code : std::uint8_t {
        Message,                // a record-level failure; the text says which (missing field, invalid type, ...)
        TrailingData,           // "trailing data"
        RecursionLimitExceeded, // "recursion limit exceeded"
        EofWhileParsingValue,   // "EOF while parsing a value"
        EofWhileParsingArray,   // "EOF while parsing an array"
        EofWhileParsingMap,     // "EOF while parsing a map"
        LengthOutOfRange,       // "length out of range"
        InvalidUtf8,            // "invalid UTF-8"
        UnassignedCode,         // "unassigned type"
        UnexpectedCode,         // "unexpected code"
        ArrayTooShort,          // "array too short"
        ArrayTooLong,           // "array too long"
        WrongEnumFormat,        // "wrong enum format"
        WrongStructFormat,      // "wrong struct format"
    };

    // What went wrong, broadly: the input ended early, the bytes are not well-formed CBOR (or not as this reader
    // takes it), or well-formed CBOR does not have the shape the record asks for.
    enum class Category : std::uint8_t { Eof, Syntax, Data };

    Error(Code code, std::size_t offset) : code_(code), offset_(offset) {}

    // Record-level errors, with the wording every record of the library shares.
    static Error missingField(std::string_view field, std::size_t offset);
    static Error duplicateField(std::string_view field, std::size_t offset);
    static Error invalidType(std::string_view found, std::string_view expected, std::size_t offset);
    static Error invalidValue(std::string_view found, std::string_view expected, std::size_t offset);
    static Error invalidLength(std::size_t found, std::string_view expected, std::size_t offset);
    static Error unknownVariant(std::string_view variant, std::span<const std::string_view> expected,
                                std::size_t offset);
    static Error custom(std::string text, std::size_t offset);

    Code code() const noexcept { return code_; }
    Category category() const noexcept;
    bool isEof() const noexcept { return category() == Category::Eof; }
    bool isSyntax() const noexcept { return category() == Category::Syntax; }
    std::size_t offset() const noexcept { return offset_; }

    // The message without the offset ("missing field `sig`", "trailing data").
    std::string text() const;
    // The message: the text, then " at offset " and the offset unless it is 0.
    std::string message() const;
    // The diagnostic form that debug texts embed: Error { message: "…", offset: 12 }.
    std::string diagnostic() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    Error(std::string text, std::size_t offset) : code_(Code::Message), offset_(offset), text_(std::move(text)) {}

    Code code_;
    std::size_t offset_;
    std::string text_; // only for Code::Message
};

} // namespace mirelle::cbor
