#pragma once

// What the attestation statement records share: they are read from the generic value that stood under "attStmt",
// by writing that value out and reading the record from those bytes with the library's record rules, so that a
// statement is held to exactly the rules of every other record.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "cbor/CborError.h"
#include "cbor/Record.h"
#include "cbor/Value.h"

namespace mirelle::webauthn::statement {

template <class ReadField>
std::expected<cbor::FieldSet, cbor::Error> readFromValue(const cbor::Value& value, const cbor::RecordShape& shape,
                                                         ReadField&& readField) {
    const std::vector<std::uint8_t> bytes = value.encode();
    return cbor::readRecordFrom(bytes, shape, std::forward<ReadField>(readField));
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

} // namespace mirelle::webauthn::statement
