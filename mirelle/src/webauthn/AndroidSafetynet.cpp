/*
 * Converts the android-safetynet statement to and from a CBOR map of a text "ver" and a byte
 * string "response". The shape given to the shared record reader marks both as required.
 */
#include "webauthn/AndroidSafetynet.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kSafetynetFields[] = {{"ver", cbor::Presence::Required}, {"response", cbor::Presence::Required}};
constexpr cbor::RecordShape kSafetynetShape{"AndroidSafetynet", kSafetynetFields};

} // namespace

cbor::Value AndroidSafetynet::to_value() const {
    cbor::Map map;
    statement::put(map, "ver", cbor::Value::text(ver));
    statement::put(map, "response", cbor::Value::bytes(response));
    return cbor::Value::map(std::move(map));
}

std::expected<AndroidSafetynet, cbor::Error> AndroidSafetynet::from_value(const cbor::Value& value) {
    return statement::readRecord<AndroidSafetynet>(
        value, kSafetynetShape,
        [](cbor::Reader& reader, std::size_t index, AndroidSafetynet& record) -> std::expected<void, cbor::Error> {
            // Index 0 is read as text into ver and any other index as bytes into response, which
            // matches the two-entry field table with "ver" first.
            if (index == 0)
                return statement::store(cbor::readString(reader), record.ver);
            return statement::store(cbor::readByteBuffer(reader), record.response);
        });
}

} // namespace mirelle::webauthn
