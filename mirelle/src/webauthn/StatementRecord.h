#pragma once

// What the attestation statement records share: they are read from the generic value that stood under "attStmt",
// by writing that value out and reading the record from those bytes with the library's record rules, so that a
// statement is held to exactly the rules of every other record.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "cbor/Record.h"
#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::webauthn::statement {

// Reads a statement record from the value: readField(reader, index, record) reads the field at `index` of the
// shape into the record, with the reader at that field's value.
template <class Record, class ReadField>
std::expected<Record, cbor::Error> readRecord(const cbor::Value& value, const cbor::RecordShape& shape,
                                              ReadField&& readField) {
    const std::vector<std::uint8_t> bytes = value.encode();
    Record record;
    auto read = cbor::readRecordFrom(
        bytes, shape, [&](cbor::Reader& reader, std::size_t index) { return readField(reader, index, record); });
    if (!read)
        return std::unexpected(read.error());
    return record;
}

// Adapts a field reader's result to the record reader's: stores the value, passes the error on.
template <class T, class U> std::expected<void, cbor::Error> store(std::expected<T, cbor::Error> read, U& field) {
    if (!read)
        return std::unexpected(read.error());
    field = std::move(*read);
    return {};
}

// Adds a text key to a statement map.
inline void put(cbor::Map& map, const char* key, cbor::Value value) {
    map.insert(cbor::Value::text(key), std::move(value));
}

// "alg", "sig" and "x5c" (when present): the signature fields that the packed, android-key and tpm statements
// share, written in that order.
template <class Record> void putSignature(cbor::Map& map, const Record& record) {
    put(map, "alg", cbor::Value::integer(record.alg));
    put(map, "sig", cbor::Value::bytes(record.sig));
    if (record.x5c)
        put(map, "x5c", *record.x5c);
}

// Reads one of those fields: 0 is "alg", 1 is "sig", 2 is "x5c".
template <class Record>
std::expected<void, cbor::Error> readSignatureField(cbor::Reader& reader, std::size_t index, Record& record) {
    switch (index) {
    case 0:
        return store(cbor::readInt64(reader), record.alg);
    case 1:
        return store(cbor::readByteBuffer(reader), record.sig);
    default:
        return store(cbor::readOptionalValue(reader), record.x5c);
    }
}

} // namespace mirelle::webauthn::statement
