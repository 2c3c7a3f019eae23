// Arbitrary bytes through the library's CBOR reader: generic values, skipping, the record rules (through the
// statement records and the private-key-like enumeration), and COSE keys. Whatever reads must write back in
// canonical form and read again to the same value.

#include <cstddef>
#include <cstdint>
#include <span>

#include "cbor/Reader.h"
#include "cbor/Record.h"
#include "fuzz/FuzzCheck.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "webauthn/AttestationStatement.h"
#include "webauthn/CoseAlgorithmCbor.h"

using namespace mirelle;

namespace {

using keel::fuzz::check;

template <class Record> void recordRoundTrip(const cbor::Value& value) {
    const auto record = Record::from_value(value);
    if (!record)
        return;
    const auto again = Record::from_value(record->to_value());
    check(again.has_value() && *again == *record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    cbor::Reader reader(input);
    const auto value = reader.readValue();
    cbor::Reader skipper(input);
    const auto skipped = skipper.skipValue();
    // Skipping accepts exactly what reading accepts, and stops at the same place.
    check(value.has_value() == skipped.has_value());
    if (!value) {
        check(value.error() == skipped.error());
        check(!value.error().message().empty());
        return 0;
    }
    check(reader.offset() == skipper.offset());

    const auto encoded = value->encode();
    cbor::Reader again(encoded);
    const auto reread = again.readValue();
    check(reread.has_value() && again.atEnd());
    check(*reread == *value);
    check(reread->encode() == encoded);

    recordRoundTrip<webauthn::Packed>(*value);
    recordRoundTrip<webauthn::FidoU2F>(*value);
    recordRoundTrip<webauthn::AndroidKey>(*value);
    recordRoundTrip<webauthn::AndroidSafetynet>(*value);
    recordRoundTrip<webauthn::TPM>(*value);

    if (const auto key = webauthn::CredentialPublicKey::from_value(*value)) {
        const auto bytes = webauthn::CredentialPublicKey::to_bytes(*key);
        check(bytes.has_value());
        cbor::Reader keyReader(*bytes);
        const auto keyAgain = webauthn::CredentialPublicKey::from_value(*keyReader.readValue());
        check(keyAgain.has_value() && keyAgain->alg == key->alg && keyAgain->key_info == key->key_info);
    }

    cbor::Reader algReader(input);
    (void)webauthn::readCoseAlgorithm(algReader);
    return 0;
}
