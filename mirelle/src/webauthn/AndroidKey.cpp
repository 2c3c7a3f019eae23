/*
 * Maps the android-key statement to and from a CBOR map. The shared statement helpers do the work,
 * guided by a shape that marks "alg" and "sig" as required and "x5c" as optional.
 */
#include "webauthn/AndroidKey.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kAndroidKeyFields[] = {
    {"alg", cbor::Presence::Required}, {"sig", cbor::Presence::Required}, {"x5c", cbor::Presence::Optional}};
constexpr cbor::RecordShape kAndroidKeyShape{"AndroidKey", kAndroidKeyFields};

} // namespace

cbor::Value AndroidKey::to_value() const {
    cbor::Map map;
    statement::putSignature(map, *this);
    return cbor::Value::map(std::move(map));
}

std::expected<AndroidKey, cbor::Error> AndroidKey::from_value(const cbor::Value& value) {
    return statement::readRecord<AndroidKey>(value, kAndroidKeyShape, statement::readSignatureField<AndroidKey>);
}

} // namespace mirelle::webauthn
