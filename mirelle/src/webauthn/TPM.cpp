/*
 * Converts the tpm attestation statement to and from a generic CBOR value. The alg, sig and x5c
 * fields go through the shared signature helpers, and certInfo and pubArea are plain byte strings.
 */
#include "webauthn/TPM.h"

#include "webauthn/StatementRecord.h"

namespace mirelle::webauthn {
namespace {

// ver comes first here, unlike in the shared signature numbering. from_value therefore shifts
// indexes 1 to 3 down by one before calling readSignatureField.
constexpr cbor::Field kTpmFields[] = {{"ver", cbor::Presence::Required},      {"alg", cbor::Presence::Required},
                                      {"sig", cbor::Presence::Required},      {"x5c", cbor::Presence::Optional},
                                      {"certInfo", cbor::Presence::Required}, {"pubArea", cbor::Presence::Required}};
constexpr cbor::RecordShape kTpmShape{"TPM", kTpmFields};

} // namespace

cbor::Value TPM::to_value() const {
    cbor::Map map;
    // ver is written back exactly as it was read, whatever its type.
    statement::put(map, "ver", ver);
    statement::putSignature(map, *this);
    statement::put(map, "certInfo", cbor::Value::bytes(certInfo));
    statement::put(map, "pubArea", cbor::Value::bytes(pubArea));
    return cbor::Value::map(std::move(map));
}

std::expected<TPM, cbor::Error> TPM::from_value(const cbor::Value& value) {
    return statement::readRecord<TPM>(
        value, kTpmShape, [](cbor::Reader& reader, std::size_t index, TPM& record) -> std::expected<void, cbor::Error> {
            switch (index) {
            case 0:
                // ver is read as any value, so text, a number or null all pass.
                return statement::store(reader.readValue(), record.ver);
            case 1:
            case 2:
            case 3:
                // For example, index 2 ("sig") becomes 1, which readSignatureField stores into
                // sig.
                return statement::readSignatureField(reader, index - 1, record);
            case 4:
                return statement::store(cbor::readByteBuffer(reader), record.certInfo);
            default:
                return statement::store(cbor::readByteBuffer(reader), record.pubArea);
            }
        });
}

} // namespace mirelle::webauthn
