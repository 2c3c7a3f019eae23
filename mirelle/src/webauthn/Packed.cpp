#include "webauthn/Packed.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kFields[] = {{"alg", cbor::Presence::Required},
                                   {"sig", cbor::Presence::Required},
                                   {"x5c", cbor::Presence::Optional},
                                   {"ecdaaKeyId", cbor::Presence::Optional}};
constexpr cbor::RecordShape kShape{"Packed", kFields};

} // namespace

cbor::Value Packed::to_value() const {
    cbor::Map map;
    statement::put(map, "alg", cbor::Value::integer(alg));
    statement::put(map, "sig", cbor::Value::bytes(sig));
    if (x5c)
        statement::put(map, "x5c", *x5c);
    if (ecdaa_key_id)
        statement::put(map, "ecdaaKeyId", *ecdaa_key_id);
    return cbor::Value::map(std::move(map));
}

std::expected<Packed, cbor::Error> Packed::from_value(const cbor::Value& value) {
    Packed record;
    auto read = statement::readFromValue(
        value, kShape, [&](cbor::Reader& reader, std::size_t index) -> std::expected<void, cbor::Error> {
            switch (index) {
            case 0:
                return statement::store(cbor::readInt64(reader), record.alg);
            case 1:
                return statement::store(cbor::readByteBuffer(reader), record.sig);
            case 2:
                return statement::store(cbor::readOptionalValue(reader), record.x5c);
            default:
                return statement::store(cbor::readOptionalValue(reader), record.ecdaa_key_id);
            }
        });
    if (!read)
        return std::unexpected(read.error());
    return record;
}

} // namespace mirelle::webauthn
