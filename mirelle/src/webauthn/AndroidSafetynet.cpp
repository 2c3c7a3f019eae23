#include "webauthn/AndroidSafetynet.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kFields[] = {{"ver", cbor::Presence::Required}, {"response", cbor::Presence::Required}};
constexpr cbor::RecordShape kShape{"AndroidSafetynet", kFields};

} // namespace

cbor::Value AndroidSafetynet::to_value() const {
    cbor::Map map;
    statement::put(map, "ver", cbor::Value::text(ver));
    statement::put(map, "response", cbor::Value::bytes(response));
    return cbor::Value::map(std::move(map));
}

std::expected<AndroidSafetynet, cbor::Error> AndroidSafetynet::from_value(const cbor::Value& value) {
    AndroidSafetynet record;
    auto read = statement::readFromValue(
        value, kShape, [&](cbor::Reader& reader, std::size_t index) -> std::expected<void, cbor::Error> {
            if (index == 0)
                return statement::store(cbor::readString(reader), record.ver);
            return statement::store(cbor::readByteBuffer(reader), record.response);
        });
    if (!read)
        return std::unexpected(read.error());
    return record;
}

} // namespace mirelle::webauthn
