#pragma once

// The rules by which the library reads every CBOR record (the private-key record, the attestation object, the
// attestation statements), written once:
//  - a record is a map or an array, of definite or indefinite length; anything else is "invalid type: …, expected
//    struct <Name>";
//  - map keys name a field by its name (a text or byte string, compared byte for byte) or by its position (an
//    unsigned integer); such keys that name no field are skipped with their value; keys of any other type are
//    "invalid type: …, expected field identifier";
//  - a field met twice is "duplicate field `name`"; after the map, the first required field missing (in declared
//    order) is "missing field `name`";
//  - in the array form the elements are the fields in declared order: too few for the fields without a default is
//    "invalid length <n>, expected struct <Name> with <count> elements", more than the fields is "trailing data";
//  - the record itself takes one level of the reader's nesting budget.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cbor/Reader.h"
#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::cbor {

enum class Presence : std::uint8_t {
    Required,  // must appear in either form
    Optional,  // may be left out of the map form; the array form still carries it (null for absent)
    Defaulted, // may be left out of either form (as a trailing element of the array form)
};

struct Field {
    std::string_view name;
    Presence presence;
};

struct RecordShape {
    std::string_view name; // "Packed": the texts say "struct Packed", "struct Packed with 4 elements"
    std::span<const Field> fields;
};

// Which fields a record held, one bit per field in declared order (records have at most 64 fields).
using FieldSet = std::uint64_t;

namespace detail {
// Reads a record's opening head and tells its form; fails for anything but a map or an array.
std::expected<Head, Error> openRecord(Reader& reader, const RecordShape& shape);
// Reads one map key: the index of the field it names, or nothing for a key to skip (its value still unread).
std::expected<std::optional<std::size_t>, Error> readFieldKey(Reader& reader, const RecordShape& shape);
Error missingElements(const RecordShape& shape, std::size_t found, std::size_t offset);
std::expected<FieldSet, Error> checkRequired(const RecordShape& shape, FieldSet seen, std::size_t offset);
} // namespace detail

// Reads the record that starts at the reader's position. readField(index) is called with the reader at that field's
// value and must consume exactly that value. Returns the fields met, so the caller can apply its defaults.
template <class ReadField>
requires std::invocable<ReadField&, std::size_t> std::expected<FieldSet, Error>
readRecord(Reader& reader, const RecordShape& shape, ReadField&& readField) {
    auto head = detail::openRecord(reader, shape);
    if (!head)
        return std::unexpected(head.error());
    FieldSet seen = 0;
    ContainerWalk walk(*head);

    if (head->major == MajorType::Array) {
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            auto more = walk.next(reader);
            if (!more)
                return std::unexpected(more.error());
            if (!*more) {
                for (std::size_t j = i; j < shape.fields.size(); ++j)
                    if (shape.fields[j].presence != Presence::Defaulted)
                        return std::unexpected(detail::missingElements(shape, walk.count(), reader.offset()));
                reader.leave();
                return seen;
            }
            std::expected<void, Error> ok = readField(i);
            if (!ok)
                return std::unexpected(ok.error());
            seen |= FieldSet{1} << i;
        }
        const std::size_t extraAt = reader.offset();
        auto more = walk.next(reader);
        if (!more)
            return std::unexpected(more.error());
        if (*more)
            return std::unexpected(Error(Error::Code::TrailingData, extraAt));
        reader.leave();
        return seen;
    }

    for (;;) {
        auto more = walk.next(reader);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        const std::size_t keyOffset = reader.offset();
        auto index = detail::readFieldKey(reader, shape);
        if (!index)
            return std::unexpected(index.error());
        if (!*index) {
            if (auto ok = reader.skipValue(); !ok)
                return std::unexpected(ok.error());
            continue;
        }
        const FieldSet bit = FieldSet{1} << **index;
        if (seen & bit)
            return std::unexpected(Error::duplicateField(shape.fields[**index].name, keyOffset));
        std::expected<void, Error> ok = readField(**index);
        if (!ok)
            return std::unexpected(ok.error());
        seen |= bit;
    }
    reader.leave();
    return detail::checkRequired(shape, seen, reader.offset());
}

// Reads a whole input as exactly one record: nothing may follow it ("trailing data").
template <class ReadField>
std::expected<FieldSet, Error> readRecordFrom(std::span<const std::uint8_t> input, const RecordShape& shape,
                                              ReadField&& readField) {
    Reader reader(input);
    auto seen = readRecord(reader, shape, [&](std::size_t index) { return readField(reader, index); });
    if (!seen)
        return seen;
    if (auto end = reader.expectEnd(); !end)
        return std::unexpected(end.error());
    return seen;
}

// ---- Field values --------------------------------------------------------------------------------------------------

// A CBOR integer from -2^63 to 2^63-1.
std::expected<std::int64_t, Error> readInt64(Reader& reader);
// A byte string (definite or in chunks), a text string (its UTF-8 bytes), or an array of integers 0..255.
std::expected<std::vector<std::uint8_t>, Error> readByteBuffer(Reader& reader);
// Only an array of integers 0..255, one byte each; a byte string is refused. For secrets.
std::expected<SecureBytes, Error> readByteSequence(Reader& reader);
// A text string, or a byte string that is valid UTF-8.
std::expected<std::string, Error> readString(Reader& reader);
// Any item; null (and undefined) mean absent.
std::expected<std::optional<Value>, Error> readOptionalValue(Reader& reader);

// An enumeration whose variants carry nothing.
struct EnumShape {
    std::string_view name;                      // "CoseAlgorithmIdentifier": texts say "enum CoseAlgorithmIdentifier"
    std::span<const std::string_view> variants; // names by index
    std::span<const std::string_view> accepted; // every name read, aliases included, in the order error texts list
    std::span<const std::size_t> acceptedIndex; // the variant each accepted name reads as
};

// Reads a variant from its name (text or byte string), its index (unsigned integer), [name, null] or {name: null}.
std::expected<std::size_t, Error> readUnitVariant(Reader& reader, const EnumShape& shape);

} // namespace mirelle::cbor
