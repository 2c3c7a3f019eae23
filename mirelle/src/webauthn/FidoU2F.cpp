/*
 * Converts the fido-u2f attestation statement to and from a generic CBOR value using the shared
 * statement helpers. The field table sets the names and presence rules that from_value enforces.
 */
#include "webauthn/FidoU2F.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kFidoU2FFields[] = {{"sig", cbor::Presence::Required}, {"x5c", cbor::Presence::Optional}};
constexpr cbor::RecordShape kFidoU2FShape{"FidoU2F", kFidoU2FFields};

} // namespace

cbor::Value FidoU2F::to_value() const {
    cbor::Map map;
    statement::put(map, "sig", cbor::Value::bytes(sig));
    if (x5c)
        statement::put(map, "x5c", *x5c);
    return cbor::Value::map(std::move(map));
}

std::expected<FidoU2F, cbor::Error> FidoU2F::from_value(const cbor::Value& value) {
    return statement::readRecord<FidoU2F>(
        value, kFidoU2FShape,
        [](cbor::Reader& reader, std::size_t index, FidoU2F& record) -> std::expected<void, cbor::Error> {
            // The index follows kFidoU2FFields: 0 is the required "sig" byte string, and 1 is
            // "x5c", kept as any value.
            if (index == 0)
                return statement::store(cbor::readByteBuffer(reader), record.sig);
            return statement::store(cbor::readOptionalValue(reader), record.x5c);
        });
}

} // namespace mirelle::webauthn
