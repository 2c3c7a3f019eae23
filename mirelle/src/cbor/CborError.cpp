/*
 * Builds and renders the errors of CBOR reading. The named constructors format a free-form text at
 * once and keep it with the offset, while errors made from a code get a fixed text from text().
 * category() sorts codes into end-of-input, syntax and data, message() is the user-facing form
 * with the offset appended, and diagnostic() a debug form.
 */
#include "mirelle/cbor/CborError.h"

#include <fmt/format.h>

#include "util/DebugText.h"

namespace mirelle::cbor {

Error Error::missingField(std::string_view field, std::size_t offset) {
    return Error(fmt::format("missing field `{}`", field), offset);
}

Error Error::duplicateField(std::string_view field, std::size_t offset) {
    return Error(fmt::format("duplicate field `{}`", field), offset);
}

Error Error::invalidType(std::string_view found, std::string_view expected, std::size_t offset) {
    return Error(fmt::format("invalid type: {}, expected {}", found, expected), offset);
}

Error Error::invalidValue(std::string_view found, std::string_view expected, std::size_t offset) {
    return Error(fmt::format("invalid value: {}, expected {}", found, expected), offset);
}

Error Error::invalidLength(std::size_t found, std::string_view expected, std::size_t offset) {
    return Error(fmt::format("invalid length {}, expected {}", found, expected), offset);
}

Error Error::unknownVariant(std::string_view variant, std::span<const std::string_view> expected, std::size_t offset) {
    std::string list;
    // The expected names are joined by count: none gives "there are no variants", one `a`, two `a`
    // or `b`, three or more "one of `a`, `b`, `c`"; so ("x", {"a","b"}) reads "unknown variant
    // `x`, expected `a` or `b`".
    if (expected.empty()) {
        list = "there are no variants";
    } else if (expected.size() == 1) {
        list = fmt::format("`{}`", expected[0]);
    } else if (expected.size() == 2) {
        list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i > 0)
                list += ", ";
            list += fmt::format("`{}`", expected[i]);
        }
    }
    return Error(fmt::format("unknown variant `{}`, expected {}", variant, list), offset);
}

Error Error::custom(std::string text, std::size_t offset) {
    return Error(std::move(text), offset);
}

Error::Category Error::category() const noexcept {
    switch (code_) {
    // Running out of input in a value, an array or a map are the only end-of-input codes, which
    // lets callers tell truncated input from malformed bytes.
    case Code::EofWhileParsingValue:
    case Code::EofWhileParsingArray:
    case Code::EofWhileParsingMap:
        return Category::Eof;
    case Code::TrailingData:
    case Code::RecursionLimitExceeded:
    case Code::LengthOutOfRange:
    case Code::InvalidUtf8:
    case Code::UnassignedCode:
    case Code::UnexpectedCode:
        return Category::Syntax;
    case Code::Message:
    case Code::ArrayTooShort:
    case Code::ArrayTooLong:
    case Code::WrongEnumFormat:
    case Code::WrongStructFormat:
        return Category::Data;
    }
    // Reached only for a value outside the enumerators.
    return Category::Data;
}

std::string Error::text() const {
    switch (code_) {
    // Only Message errors carry their own text; every other code maps to a fixed text.
    case Code::Message:
        return text_;
    case Code::TrailingData:
        return "trailing data";
    case Code::RecursionLimitExceeded:
        return "recursion limit exceeded";
    case Code::EofWhileParsingValue:
        return "EOF while parsing a value";
    case Code::EofWhileParsingArray:
        return "EOF while parsing an array";
    case Code::EofWhileParsingMap:
        return "EOF while parsing a map";
    case Code::LengthOutOfRange:
        return "length out of range";
    case Code::InvalidUtf8:
        return "invalid UTF-8";
    case Code::UnassignedCode:
        return "unassigned type";
    case Code::UnexpectedCode:
        return "unexpected code";
    case Code::ArrayTooShort:
        return "array too short";
    case Code::ArrayTooLong:
        return "array too long";
    case Code::WrongEnumFormat:
        return "wrong enum format";
    case Code::WrongStructFormat:
        return "wrong struct format";
    }
    return "unknown error";
}

std::string Error::message() const {
    // An offset of 0 is left out: "trailing data" at offset 7 reads "trailing data at offset 7",
    // at offset 0 just "trailing data".
    if (offset_ == 0)
        return text();
    return fmt::format("{} at offset {}", text(), offset_);
}

std::string Error::diagnostic() const {
    // The doubled braces are literal in fmt; unlike message(), the offset is shown even when it is
    // 0.
    return fmt::format("Error {{ message: {}, offset: {} }}", debugQuote(text()), offset_);
}

} // namespace mirelle::cbor
