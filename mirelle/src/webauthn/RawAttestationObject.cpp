/*
 * Reads an attestation object in its first, uninterpreted form through the shared CBOR record
 * reader. The field table names the three required keys, and the lambda stores each field by its
 * index.
 */
#include "webauthn/RawAttestationObject.h"

#include "cbor/Record.h"
#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kRawAttestationFields[] = {
    {"authData", cbor::Presence::Required}, {"fmt", cbor::Presence::Required}, {"attStmt", cbor::Presence::Required}};
constexpr cbor::RecordShape kRawAttestationShape{"RawAttestationObject", kRawAttestationFields};

} // namespace

std::expected<RawAttestationObject, cbor::Error> RawAttestationObject::from_bytes(std::span<const std::uint8_t> bytes) {
    RawAttestationObject raw;
    auto read = cbor::readRecordFrom(bytes, kRawAttestationShape,
                                     [&](cbor::Reader& reader, std::size_t index) -> std::expected<void, cbor::Error> {
                                         switch (index) {
                                         case 0:
                                             // authData is kept as a generic value, not yet as
                                             // bytes, so any CBOR type is accepted at this stage.
                                             return statement::store(reader.readValue(), raw.auth_data);
                                         case 1:
                                             // fmt must be text; any other type fails the whole
                                             // read with readString's error.
                                             return statement::store(cbor::readString(reader), raw.fmt);
                                         default:
                                             // Index 2, attStmt, reaches the default case. It is
                                             // kept as a generic value because the statement's
                                             // shape depends on fmt.
                                             return statement::store(reader.readValue(), raw.att_stmt);
                                         }
                                     });
    if (!read)
        return std::unexpected(read.error());
    return raw;
}

} // namespace mirelle::webauthn
