/*
 * Converts the packed attestation statement to and from a generic CBOR value. The alg, sig and x5c
 * fields go through the shared signature helpers; only ecdaaKeyId is handled here.
 */
#include "webauthn/Packed.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kPackedFields[] = {{"alg", cbor::Presence::Required},
                                         {"sig", cbor::Presence::Required},
                                         {"x5c", cbor::Presence::Optional},
                                         {"ecdaaKeyId", cbor::Presence::Optional}};
constexpr cbor::RecordShape kPackedShape{"Packed", kPackedFields};

} // namespace

cbor::Value Packed::to_value() const {
    cbor::Map map;
    statement::putSignature(map, *this);
    // An absent ecdaaKeyId leaves the key out of the map, so from_value reads the result back as
    // absent.
    if (ecdaa_key_id)
        statement::put(map, "ecdaaKeyId", *ecdaa_key_id);
    return cbor::Value::map(std::move(map));
}

std::expected<Packed, cbor::Error> Packed::from_value(const cbor::Value& value) {
    return statement::readRecord<Packed>(
        value, kPackedShape,
        [](cbor::Reader& reader, std::size_t index, Packed& record) -> std::expected<void, cbor::Error> {
            // Indexes 0 to 2 of kPackedFields match readSignatureField's own numbering (alg, sig,
            // x5c), so they pass through unchanged. Index 3 is ecdaaKeyId.
            if (index < 3)
                return statement::readSignatureField(reader, index, record);
            return statement::store(cbor::readOptionalValue(reader), record.ecdaa_key_id);
        });
}

} // namespace mirelle::webauthn
