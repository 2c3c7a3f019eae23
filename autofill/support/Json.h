#pragma once

// Typed reading of the projection's JSON. A record type declares its fields once, each bound to the JSON key it
// is read from (by default the field's own name):
//
//     struct AutofillFolder {
//         std::optional<std::string> id;
//         std::optional<std::string> name;
//         std::optional<std::string> path;
//     };
//     KEELFILL_JSON_FIELDS(AutofillFolder, id, name, path)
//
// and is then read with json::decode<AutofillFolder>(text) or json::read<AutofillFolder>(value). Where a key
// differs from the field name, spell the list out:
//
//     constexpr auto keelfillJsonFields(const Envelope*) {
//         return std::tuple{keelfill::json::field("Data", &Envelope::data),
//                           keelfill::json::field("Type", &Envelope::type)};
//     }
//
// The rules, the same for every record: every field is a std::optional and every key optional; a missing key or
// JSON null leaves the field absent; keys that are not declared are ignored; a value of the wrong JSON type
// anywhere (a field, an element of an array, a nested record) makes the whole read fail. Text fields take JSON
// strings, flags JSON true or false, integer fields JSON numbers with an integral value that fits the field's
// type, floating fields any JSON number. Field types: std::optional of std::string, SecretString (a text that wipes
// itself: keys), bool, an integer type, double, json::Value (any JSON, kept as it is), a record type, or std::vector
// of any of these (an array whose elements must all have that type; a null element is the wrong type). Nothing
// throws.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "autofill/support/JsonReader.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill::json {

using Value = nlohmann::json;

// How deeply arrays and objects may nest in a document that parse() accepts.
inline constexpr int maxNesting = 512;

// Any JSON document (a bare value at the top included), or nothing when the text is not JSON. Strings must be
// well-formed UTF-8; a leading byte-order mark is skipped; nothing may follow the document but white space; a key
// given twice counts with its last value; arrays and objects nested more than maxNesting deep are refused.
std::optional<Value> parse(std::string_view text);

// The same, but only a document whose top is an object or an array counts.
std::optional<Value> parseContainer(std::string_view text);

// Compact text (no insignificant white space), strings as UTF-8 (only control characters escaped). Nothing when a
// string of the value is not well-formed UTF-8.
std::optional<std::string> dump(const Value& value);

// For values that hold secrets (a vault file read to be written again). The tree of parseSecretContainer() and the
// text of appendSecretDump() are the same as those of parseContainer() and dump(), but neither leaves a copy of a
// text behind in freed memory on the way. The tree's own strings are plain ones: wipe() it before it goes.
std::optional<Value> parseSecretContainer(std::string_view text);
// Appends the compact text to `out`; false when a string of the value is not well-formed UTF-8.
bool appendSecretDump(const Value& value, SecretString& out);
// Overwrites every text of the value, keys included, and leaves it null.
void wipe(Value& value);

// Looking into loosely typed objects (an entry's data object): the member's value when it is a JSON string,
// nothing when the key is missing, the value is null or of another type, or `object` is not an object.
std::optional<std::string_view> stringMember(const Value& object, std::string_view key);
// The member when it is a JSON object, else null.
const Value* objectMember(const Value& object, std::string_view key);
// Whether the object has the key at all, with a value of any type (null included).
bool hasMember(const Value& object, std::string_view key);

// The members of a loosely typed object (an entry's data object), read straight from its text: which keys it has, and
// for each the text when its value is a JSON string. Values of other types, nested ones included, are parsed and
// dropped. A key given twice counts with its last value, as in a parsed tree.
class TextMembers {
public:
    // Nothing unless the text is a JSON document (under the rules of parse()) whose top is an object.
    static std::optional<TextMembers> parse(std::string_view text);

    // The member's value when it is a JSON string; nothing when the key is missing or the value is of another type
    // (null included). Like stringMember() on a parsed tree.
    std::optional<std::string_view> text(std::string_view key) const;
    // Whether the object has the key at all, with a value of any type (null included).
    bool has(std::string_view key) const;

private:
    // The texts of a data object are its secrets: they wipe themselves.
    struct Member {
        SecretString key;
        std::optional<SecretString> text;
    };
    const Member* find(std::string_view key) const;

    // In document order, a key given twice listed twice; look-ups take the last.
    std::vector<Member> members_;
    friend class TextMembersReader;
};

// One declared field: the JSON key and the member it fills.
template <class R, class Member> struct Field {
    const char* key;
    std::optional<Member> R::*member;
};

template <class R, class Member> constexpr Field<R, Member> field(const char* key, std::optional<Member> R::*member) {
    return {key, member};
}

namespace detail {
template <class T>
concept HasFields = requires {
    keelfillJsonFields(static_cast<const T*>(nullptr));
};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
} // namespace detail

// A type that declared its fields.
template <class T>
concept JsonRecord = detail::HasFields<T>;

// JSON numbers as integer fields: the value must be integral and fit the field's type (3.0 is read as 3; 3.5, or a
// value beyond the field's range, is the wrong type).
template <class T> bool integerFromUnsigned(std::uint64_t v, T& out) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(v);
    return true;
}
template <class T> bool integerFromSigned(std::int64_t v, T& out) {
    if (!std::in_range<T>(v))
        return false;
    out = static_cast<T>(v);
    return true;
}
template <class T> bool integerFromFloating(double v, T& out) {
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return false;
    const auto i = static_cast<std::int64_t>(v);
    if (static_cast<double>(i) != v)
        return false;
    return integerFromSigned(i, out);
}

// Reads one value of type T out of `value`, which it may empty (strings are moved out). False on a type mismatch.
template <class T> bool readInto(Value& value, T& out);

// Reads one field of a record.
template <class R, class Member> bool readField(Value& object, const Field<R, Member>& f, R& out) {
    auto it = object.find(f.key);
    if (it == object.end() || it->is_null())
        return true;
    Member member{};
    if (!readInto(*it, member))
        return false;
    out.*(f.member) = std::move(member);
    return true;
}

template <class T> bool readInto(Value& value, T& out) {
    if constexpr (std::is_same_v<T, Value>) {
        out = std::move(value);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string())
            return false;
        out = std::move(value.get_ref<std::string&>());
        return true;
    } else if constexpr (std::is_same_v<T, SecretString>) {
        if (!value.is_string())
            return false;
        auto& text = value.get_ref<std::string&>();
        out.assign(text);
        OPENSSL_cleanse(text.data(), text.size());
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            return false;
        out = value.get<bool>();
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        if (value.is_number_unsigned())
            return integerFromUnsigned(value.get<std::uint64_t>(), out);
        if (value.is_number_integer())
            return integerFromSigned(value.get<std::int64_t>(), out);
        if (value.is_number_float())
            return integerFromFloating(value.get<double>(), out);
        return false;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number())
            return false;
        out = value.get<T>();
        return true;
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array())
            return false;
        out.clear();
        out.reserve(value.size());
        for (auto& element : value) {
            typename T::value_type item{};
            if (!readInto(element, item))
                return false;
            out.push_back(std::move(item));
        }
        return true;
    } else if constexpr (JsonRecord<T>) {
        if (!value.is_object())
            return false;
        T record{};
        const bool ok = std::apply([&](const auto&... f) { return (readField(value, f, record) && ...); },
                                   keelfillJsonFields(static_cast<const T*>(nullptr)));
        if (!ok)
            return false;
        out = std::move(record);
        return true;
    } else {
        static_assert(sizeof(T) == 0, "no JSON reading for this field type");
        return false;
    }
}

// The value read as T, or nothing when it does not fit (see the rules above).
template <class T> std::optional<T> read(Value&& value) {
    T out{};
    if (!readInto(value, out))
        return std::nullopt;
    return out;
}
template <class T> std::optional<T> read(const Value& value) {
    Value copy = value;
    return read<T>(std::move(copy));
}

} // namespace keelfill::json

#include "autofill/support/JsonSax.h"

namespace keelfill::json {

// Parses the text and reads it as T; nothing when either step fails. The same as read<T>(*parse(text)), but the
// reader's events fill T directly, without a tree of the whole document in between, and nothing the reading held
// is left in freed memory (what T keeps is T's: texts that must not linger belong in SecretString fields).
template <class T> std::optional<T> decode(std::string_view text) {
    detail::TypedReader<T> reader;
    if (!readEvents(text, reader))
        return std::nullopt;
    return reader.take();
}

// The opposite direction, for writers of the same shapes (the seed tool, tests): present fields only, in no
// particular key order.
template <class T> Value write(const T& value) {
    if constexpr (std::is_same_v<T, Value>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
        return Value(value);
    } else if constexpr (std::is_same_v<T, SecretString>) {
        return Value(std::string(value.view()));
    } else if constexpr (detail::IsVector<T>::value) {
        Value array = Value::array();
        for (const auto& item : value)
            array.push_back(write(item));
        return array;
    } else if constexpr (JsonRecord<T>) {
        Value object = Value::object();
        std::apply(
            [&](const auto&... f) {
                ((value.*(f.member) ? (void)(object[f.key] = write(*(value.*(f.member)))) : (void)0), ...);
            },
            keelfillJsonFields(static_cast<const T*>(nullptr)));
        return object;
    } else {
        static_assert(sizeof(T) == 0, "no JSON writing for this field type");
    }
}

} // namespace keelfill::json

// KEELFILL_JSON_FIELDS(Type, field...): declares the fields of Type, each read from the key of its own name. Put it
// in the namespace of Type, after the type. Up to 32 fields.
#define KEELFILL_JSON_FIELDS(Type, ...)                                                                                \
    [[maybe_unused]] inline constexpr auto keelfillJsonFields(const Type*) {                                           \
        return std::make_tuple(KEELFILL_JSON_FOR_EACH(KEELFILL_JSON_FIELD_OF, Type, __VA_ARGS__));                     \
    }

#define KEELFILL_JSON_FIELD_OF(Type, name) ::keelfill::json::field(#name, &Type::name)

// Applies m(Type, x) to each argument x, separated by commas.
#define KEELFILL_JSON_FOR_EACH(m, T, ...)                                                                              \
    KEELFILL_JSON_PICK(__VA_ARGS__, KEELFILL_JSON_E32, KEELFILL_JSON_E31, KEELFILL_JSON_E30, KEELFILL_JSON_E29,        \
                       KEELFILL_JSON_E28, KEELFILL_JSON_E27, KEELFILL_JSON_E26, KEELFILL_JSON_E25, KEELFILL_JSON_E24,  \
                       KEELFILL_JSON_E23, KEELFILL_JSON_E22, KEELFILL_JSON_E21, KEELFILL_JSON_E20, KEELFILL_JSON_E19,  \
                       KEELFILL_JSON_E18, KEELFILL_JSON_E17, KEELFILL_JSON_E16, KEELFILL_JSON_E15, KEELFILL_JSON_E14,  \
                       KEELFILL_JSON_E13, KEELFILL_JSON_E12, KEELFILL_JSON_E11, KEELFILL_JSON_E10, KEELFILL_JSON_E9,   \
                       KEELFILL_JSON_E8, KEELFILL_JSON_E7, KEELFILL_JSON_E6, KEELFILL_JSON_E5, KEELFILL_JSON_E4,       \
                       KEELFILL_JSON_E3, KEELFILL_JSON_E2, KEELFILL_JSON_E1)                                           \
    (m, T, __VA_ARGS__)
#define KEELFILL_JSON_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20,  \
                           _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, N, ...)                         \
    N
#define KEELFILL_JSON_E1(m, T, x) m(T, x)
#define KEELFILL_JSON_E2(m, T, x, ...) m(T, x), KEELFILL_JSON_E1(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E3(m, T, x, ...) m(T, x), KEELFILL_JSON_E2(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E4(m, T, x, ...) m(T, x), KEELFILL_JSON_E3(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E5(m, T, x, ...) m(T, x), KEELFILL_JSON_E4(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E6(m, T, x, ...) m(T, x), KEELFILL_JSON_E5(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E7(m, T, x, ...) m(T, x), KEELFILL_JSON_E6(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E8(m, T, x, ...) m(T, x), KEELFILL_JSON_E7(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E9(m, T, x, ...) m(T, x), KEELFILL_JSON_E8(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E10(m, T, x, ...) m(T, x), KEELFILL_JSON_E9(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E11(m, T, x, ...) m(T, x), KEELFILL_JSON_E10(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E12(m, T, x, ...) m(T, x), KEELFILL_JSON_E11(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E13(m, T, x, ...) m(T, x), KEELFILL_JSON_E12(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E14(m, T, x, ...) m(T, x), KEELFILL_JSON_E13(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E15(m, T, x, ...) m(T, x), KEELFILL_JSON_E14(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E16(m, T, x, ...) m(T, x), KEELFILL_JSON_E15(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E17(m, T, x, ...) m(T, x), KEELFILL_JSON_E16(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E18(m, T, x, ...) m(T, x), KEELFILL_JSON_E17(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E19(m, T, x, ...) m(T, x), KEELFILL_JSON_E18(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E20(m, T, x, ...) m(T, x), KEELFILL_JSON_E19(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E21(m, T, x, ...) m(T, x), KEELFILL_JSON_E20(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E22(m, T, x, ...) m(T, x), KEELFILL_JSON_E21(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E23(m, T, x, ...) m(T, x), KEELFILL_JSON_E22(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E24(m, T, x, ...) m(T, x), KEELFILL_JSON_E23(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E25(m, T, x, ...) m(T, x), KEELFILL_JSON_E24(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E26(m, T, x, ...) m(T, x), KEELFILL_JSON_E25(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E27(m, T, x, ...) m(T, x), KEELFILL_JSON_E26(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E28(m, T, x, ...) m(T, x), KEELFILL_JSON_E27(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E29(m, T, x, ...) m(T, x), KEELFILL_JSON_E28(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E30(m, T, x, ...) m(T, x), KEELFILL_JSON_E29(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E31(m, T, x, ...) m(T, x), KEELFILL_JSON_E30(m, T, __VA_ARGS__)
#define KEELFILL_JSON_E32(m, T, x, ...) m(T, x), KEELFILL_JSON_E31(m, T, __VA_ARGS__)
