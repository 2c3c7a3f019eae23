#pragma once

// A small JSON tree for the U2F message readers. Object members keep their order and their duplicates, so that
// the record readers can refuse a key given twice; nesting deeper than 128 levels is refused while parsing.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mirelle/webauthn/JsonError.h"

namespace mirelle::u2f::proto::web_message {

struct JsonMember;

struct JsonValue {
    enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsignedValue = 0; // Unsigned: integers from 0 to 2^64-1
    std::string string;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members; // in order, duplicates kept
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// "null", "a boolean", "an integer", "a floating-point number", "a string", "an array", "an object": how reader
// messages name what they found (never the value itself).
std::string_view describe(JsonValue::Kind kind);

// Exactly one JSON value with nothing but white space around it; the text must be UTF-8.
std::expected<JsonValue, webauthn::JsonError> parseJson(std::span<const std::uint8_t> text);
std::expected<JsonValue, webauthn::JsonError> parseJson(std::string_view text);

} // namespace mirelle::u2f::proto::web_message
