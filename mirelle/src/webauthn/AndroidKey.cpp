#include "webauthn/AndroidKey.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kFields[] = {
    {"alg", cbor::Presence::Required}, {"sig", cbor::Presence::Required}, {"x5c", cbor::Presence::Optional}};
constexpr cbor::RecordShape kShape{"AndroidKey", kFields};

} // namespace

cbor::Value AndroidKey::to_value() const {
    cbor::Map map;
    statement::put(map, "alg", cbor::Value::integer(alg));
    statement::put(map, "sig", cbor::Value::bytes(sig));
    if (x5c)
        statement::put(map, "x5c", *x5c);
    return cbor::Value::map(std::move(map));
}

std::expected<AndroidKey, cbor::Error> AndroidKey::from_value(const cbor::Value& value) {
    AndroidKey record;
    auto read = statement::readFromValue(
        value, kShape, [&](cbor::Reader& reader, std::size_t index) -> std::expected<void, cbor::Error> {
            switch (index) {
            case 0:
                return statement::store(cbor::readInt64(reader), record.alg);
            case 1:
                return statement::store(cbor::readByteBuffer(reader), record.sig);
            default:
                return statement::store(cbor::readOptionalValue(reader), record.x5c);
            }
        });
    if (!read)
        return std::unexpected(read.error());
    return record;
}

} // namespace mirelle::webauthn
