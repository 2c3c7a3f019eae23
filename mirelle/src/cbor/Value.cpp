/*
 * Defines the heap-backed CBOR value and its sorted map, with canonical order computed by encoding
 * the values through Writer. A Value owns at most one Storage whose variant holds the payload; an
 * empty pointer is the null value, and copying clones the whole tree. Map keeps entries_ sorted by
 * canonicalCompare so that insert and find can binary-search, and fromEntries builds the same
 * order with one sort. Equality and ordering both go through encode, so two values are equal
 * exactly when their encodings match byte for byte.
 */
#include "cbor/Value.h"

#include <algorithm>
#include <cstring>

#include "cbor/Writer.h"

namespace mirelle::cbor {

// Payload of a tagged item: the tag number and the wrapped value, held by value.
struct Value::Tagged {
    std::uint64_t tag;
    Value inner;
};

struct Value::Storage {
    // type() relies on the order of these alternatives and maps variant indices 0 through 7 onto
    // Type, so reordering them changes what type() reports.
    std::variant<bool, Integer, double, Bytes, std::string, Array, cbor::Map, Tagged> data;
};

// ---- Map ----------------------------------------------------------------------------------------------------------

Map::Map() = default;
Map::Map(const Map&) = default;
Map::Map(Map&&) noexcept = default;
Map& Map::operator=(const Map&) = default;
Map& Map::operator=(Map&&) noexcept = default;
Map::~Map() = default;

Map Map::fromEntries(std::vector<MapEntry> entries) {
    // Encode each key once and sort by that, input order breaking ties, so that the last of a run of equal keys is
    // the one read last.
    struct Keyed {
        Value::Bytes encoded;
        std::size_t index;
    };
    // Each key is encoded once here instead of at every comparison the sort makes.
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keyed.push_back({entries[i].key.encode(), i});
    const auto less = [](const Keyed& a, const Keyed& b) {
        // The top three bits of the first byte are the CBOR major type and are compared first.
        // Shorter encodings come next, then bytewise order, matching canonicalCompare.
        const int majorA = a.encoded[0] >> 5, majorB = b.encoded[0] >> 5;
        if (majorA != majorB)
            return majorA < majorB;
        if (a.encoded.size() != b.encoded.size())
            return a.encoded.size() < b.encoded.size();
        if (a.encoded != b.encoded)
            return a.encoded < b.encoded;
        // Equal keys fall back to input position, so within a run of equal keys the entry given
        // last sorts last.
        return a.index < b.index;
    };
    std::sort(keyed.begin(), keyed.end(), less);

    Map map;
    map.entries_.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // Keeps only the last entry of each run of equal keys. For entries a:1, b:2, a:3 the sort
        // yields a(0), a(2), b(1), so a(0) is skipped and the map holds a:3 and b:2. The kept
        // entries are moved out of the argument.
        if (i + 1 < keyed.size() && keyed[i + 1].encoded == keyed[i].encoded)
            continue;
        map.entries_.push_back(std::move(entries[keyed[i].index]));
    }
    return map;
}

void Map::insert(Value key, Value value) {
    // The binary search needs entries_ sorted by canonicalCompare, an order that both fromEntries
    // and insert keep; each comparison encodes both keys.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const MapEntry& entry, const Value& k) {
        return canonicalCompare(entry.key, k) < 0;
    });
    // A key that is already present has its value replaced in place, so a key is never held twice.
    if (it != entries_.end() && canonicalCompare(it->key, key) == 0) {
        it->value = std::move(value);
        return;
    }
    entries_.insert(it, MapEntry{std::move(key), std::move(value)});
}

// The returned pointer points into entries_, so it stays valid only until the next insert into
// this map.
const Value* Map::find(const Value& key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const MapEntry& entry, const Value& k) {
        return canonicalCompare(entry.key, k) < 0;
    });
    if (it != entries_.end() && canonicalCompare(it->key, key) == 0)
        return &it->value;
    return nullptr;
}

// Builds a temporary integer key, so the lookup uses the same canonical comparison as the stored
// keys.
const Value* Map::find(std::int64_t key) const {
    return find(Value::integer(key));
}

const Value* Map::find(std::string_view textKey) const {
    return find(Value::text(std::string(textKey)));
}

std::size_t Map::size() const noexcept {
    return entries_.size();
}
bool Map::empty() const noexcept {
    return entries_.empty();
}
// Iteration yields the entries in canonical key order.
const MapEntry* Map::begin() const noexcept {
    return entries_.data();
}
const MapEntry* Map::end() const noexcept {
    return entries_.data() + entries_.size();
}

// ---- Value --------------------------------------------------------------------------------------------------------

Value::Value() = default;
Value::Value(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
// Copies the Storage, and with it every nested array, map and tagged value, so a copy shares
// nothing with its source; a null source stays null.
Value::Value(const Value& other) : storage_(other.storage_ ? std::make_unique<Storage>(*other.storage_) : nullptr) {}
Value::Value(Value&&) noexcept = default;
// The self check skips a needless deep copy, and a null source makes this value null.
Value& Value::operator=(const Value& other) {
    if (this != &other)
        storage_ = other.storage_ ? std::make_unique<Storage>(*other.storage_) : nullptr;
    return *this;
}
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value Value::boolean(bool b) {
    return Value(std::make_unique<Storage>(Storage{b}));
}
Value Value::integer(std::int64_t v) {
    return Value(std::make_unique<Storage>(Storage{Integer{v}}));
}
Value Value::unsignedInteger(std::uint64_t v) {
    return Value(std::make_unique<Storage>(Storage{Integer{v}}));
}
Value Value::negativeInteger(std::uint64_t n) {
    // Computed in 128 bits so that the full CBOR range fits: n = 0 gives -1, and n = 2^64-1 gives
    // -2^64.
    return Value(std::make_unique<Storage>(Storage{Integer{-1} - Integer{n}}));
}
Value Value::floating(double v) {
    return Value(std::make_unique<Storage>(Storage{v}));
}
Value Value::bytes(Bytes b) {
    return Value(std::make_unique<Storage>(Storage{std::move(b)}));
}
Value Value::bytes(std::span<const std::uint8_t> b) {
    return bytes(Bytes(b.begin(), b.end()));
}
Value Value::text(std::string t) {
    return Value(std::make_unique<Storage>(Storage{std::move(t)}));
}
Value Value::array(Array items) {
    return Value(std::make_unique<Storage>(Storage{std::move(items)}));
}
Value Value::map(cbor::Map entries) {
    return Value(std::make_unique<Storage>(Storage{std::move(entries)}));
}
Value Value::tagged(std::uint64_t tag, Value inner) {
    return Value(std::make_unique<Storage>(Storage{Tagged{tag, std::move(inner)}}));
}

Value::Type Value::type() const noexcept {
    if (!storage_)
        return Type::Null;
    // Follows the alternative order in Storage; an empty storage_ has already been reported as
    // Null above.
    switch (storage_->data.index()) {
    case 0:
        return Type::Bool;
    case 1:
        return Type::Integer;
    case 2:
        return Type::Float;
    case 3:
        return Type::Bytes;
    case 4:
        return Type::Text;
    case 5:
        return Type::Array;
    case 6:
        return Type::Map;
    default:
        return Type::Tag;
    }
}

std::optional<bool> Value::asBool() const noexcept {
    if (storage_)
        if (const auto* b = std::get_if<bool>(&storage_->data))
            return *b;
    return std::nullopt;
}

std::optional<Value::Integer> Value::asInteger() const noexcept {
    if (storage_)
        if (const auto* i = std::get_if<Integer>(&storage_->data))
            return *i;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt64() const noexcept {
    const auto i = asInteger();
    // Integers held in 128 bits may lie outside int64, for example 2^63 made by unsignedInteger,
    // and then give nothing.
    if (!i || *i < INT64_MIN || *i > INT64_MAX)
        return std::nullopt;
    return static_cast<std::int64_t>(*i);
}

std::optional<double> Value::asFloat() const noexcept {
    if (storage_)
        if (const auto* d = std::get_if<double>(&storage_->data))
            return *d;
    return std::nullopt;
}

const Value::Bytes* Value::asBytes() const noexcept {
    return storage_ ? std::get_if<Bytes>(&storage_->data) : nullptr;
}

const std::string* Value::asText() const noexcept {
    return storage_ ? std::get_if<std::string>(&storage_->data) : nullptr;
}

const Value::Array* Value::asArray() const noexcept {
    return storage_ ? std::get_if<Array>(&storage_->data) : nullptr;
}

const cbor::Map* Value::asMap() const noexcept {
    return storage_ ? std::get_if<cbor::Map>(&storage_->data) : nullptr;
}

std::optional<std::uint64_t> Value::tag() const noexcept {
    if (storage_)
        if (const auto* t = std::get_if<Tagged>(&storage_->data))
            return t->tag;
    return std::nullopt;
}

const Value* Value::taggedValue() const noexcept {
    if (storage_)
        if (const auto* t = std::get_if<Tagged>(&storage_->data))
            return &t->inner;
    return nullptr;
}

// Produces a fresh encoding on each call; canonicalCompare calls it for both operands every time.
Value::Bytes Value::encode() const {
    Writer writer;
    writer.writeValue(*this);
    return writer.take();
}

// Because equality goes through the encodings, an integer and a float of the same number are
// unequal, since their major types differ.
bool operator==(const Value& a, const Value& b) {
    return canonicalCompare(a, b) == 0;
}

int canonicalCompare(const Value& a, const Value& b) {
    const Value::Bytes ea = a.encode();
    const Value::Bytes eb = b.encode();
    // The high three bits of the first byte of each encoding give the major type.
    const int majorA = ea[0] >> 5, majorB = eb[0] >> 5;
    if (majorA != majorB)
        return majorA < majorB ? -1 : 1;
    // Within one major type a shorter encoding sorts first, so the integer 23 (one byte) comes
    // before 24 (two bytes).
    if (ea.size() != eb.size())
        return ea.size() < eb.size() ? -1 : 1;
    // With equal lengths, memcmp over the whole encoding decides, and its result is normalised to
    // -1, 0 or 1.
    const int c = std::memcmp(ea.data(), eb.data(), ea.size());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace mirelle::cbor
