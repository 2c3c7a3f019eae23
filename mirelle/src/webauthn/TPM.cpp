#include "webauthn/TPM.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

constexpr cbor::Field kFields[] = {{"ver", cbor::Presence::Required},      {"alg", cbor::Presence::Required},
                                   {"sig", cbor::Presence::Required},      {"x5c", cbor::Presence::Optional},
                                   {"certInfo", cbor::Presence::Required}, {"pubArea", cbor::Presence::Required}};
constexpr cbor::RecordShape kShape{"TPM", kFields};

} // namespace

cbor::Value TPM::to_value() const {
    cbor::Map map;
    statement::put(map, "ver", ver);
    statement::put(map, "alg", cbor::Value::integer(alg));
    statement::put(map, "sig", cbor::Value::bytes(sig));
    if (x5c)
        statement::put(map, "x5c", *x5c);
    statement::put(map, "certInfo", cbor::Value::bytes(certInfo));
    statement::put(map, "pubArea", cbor::Value::bytes(pubArea));
    return cbor::Value::map(std::move(map));
}

std::expected<TPM, cbor::Error> TPM::from_value(const cbor::Value& value) {
    TPM record;
    auto read = statement::readFromValue(
        value, kShape, [&](cbor::Reader& reader, std::size_t index) -> std::expected<void, cbor::Error> {
            switch (index) {
            case 0:
                return statement::store(reader.readValue(), record.ver);
            case 1:
                return statement::store(cbor::readInt64(reader), record.alg);
            case 2:
                return statement::store(cbor::readByteBuffer(reader), record.sig);
            case 3:
                return statement::store(cbor::readOptionalValue(reader), record.x5c);
            case 4:
                return statement::store(cbor::readByteBuffer(reader), record.certInfo);
            default:
                return statement::store(cbor::readByteBuffer(reader), record.pubArea);
            }
        });
    if (!read)
        return std::unexpected(read.error());
    return record;
}

} // namespace mirelle::webauthn
