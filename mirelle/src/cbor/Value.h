#pragma once

// The library's in-memory CBOR item. Maps keep their keys in canonical order (major type, then the length of the
// key's encoding, then its bytes) and hold each key once, so a value always writes the same bytes whatever order
// its map entries were added or read in.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirelle::cbor {

class Value;
struct MapEntry;

// Entries sorted by canonical key order, each key once.
class Map {
public:
    Map();
    Map(const Map&);
    Map(Map&&) noexcept;
    Map& operator=(const Map&);
    Map& operator=(Map&&) noexcept;
    ~Map();

    // Builds a map from entries in any order; of entries with equal keys the last one wins, as when a map that
    // repeats a key is read.
    static Map fromEntries(std::vector<MapEntry> entries);

    // Adds an entry, or replaces the value of an equal key.
    void insert(Value key, Value value);
    const Value* find(const Value& key) const;
    const Value* find(std::int64_t key) const;
    const Value* find(std::string_view textKey) const;

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const MapEntry* begin() const noexcept;
    const MapEntry* end() const noexcept;

private:
    std::vector<MapEntry> entries_;
};

class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Integer, Float, Bytes, Text, Array, Map, Tag };

    // Every CBOR integer, -2^64 to 2^64-1, fits.
    using Integer = __int128;
    using Bytes = std::vector<std::uint8_t>;
    using Array = std::vector<Value>;

    Value(); // null
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value null() { return Value(); }
    static Value boolean(bool b);
    static Value integer(std::int64_t v);
    static Value unsignedInteger(std::uint64_t v);
    // The negative integer -1 - n, for the whole range CBOR holds.
    static Value negativeInteger(std::uint64_t n);
    static Value floating(double v);
    static Value bytes(Bytes b);
    static Value bytes(std::span<const std::uint8_t> b);
    static Value text(std::string t);
    static Value array(Array items);
    static Value map(Map entries);
    static Value tagged(std::uint64_t tag, Value inner);

    Type type() const noexcept;
    bool isNull() const noexcept { return type() == Type::Null; }

    std::optional<bool> asBool() const noexcept;
    std::optional<Integer> asInteger() const noexcept;
    // The integer when it fits a signed 64-bit number.
    std::optional<std::int64_t> asInt64() const noexcept;
    std::optional<double> asFloat() const noexcept;
    const Bytes* asBytes() const noexcept;
    const std::string* asText() const noexcept;
    const Array* asArray() const noexcept;
    const cbor::Map* asMap() const noexcept;
    std::optional<std::uint64_t> tag() const noexcept;
    const Value* taggedValue() const noexcept;

    // The bytes of the value's CBOR form: definite lengths, shortest heads, canonical map order.
    Bytes encode() const;

    // Equal when the CBOR forms are equal.
    friend bool operator==(const Value& a, const Value& b);

private:
    struct Tagged;
    struct Storage;
    explicit Value(std::unique_ptr<Storage> storage);

    std::unique_ptr<Storage> storage_; // null stands for the null value
};

struct MapEntry {
    Value key;
    Value value;
};

// Orders two values as map keys: major type first, then the length of their encoding, then its bytes.
// Negative when a comes first, 0 when equal, positive when b comes first.
int canonicalCompare(const Value& a, const Value& b);

} // namespace mirelle::cbor
