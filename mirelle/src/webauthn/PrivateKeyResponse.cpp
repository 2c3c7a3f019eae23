/*
 * Writes and reads the private-key record. to_cbor emits the two entries itself, in a fixed order,
 * through a writer meant for secret bytes. from_cbor reads through the shared record reader, and
 * to_text base64-encodes what to_cbor produced. Field indexes in the reader follow
 * kPrivateKeyResponseFields: 0 is the key and 1 is the algorithm.
 */
#include "webauthn/PrivateKeyResponse.h"

#include "cbor/Record.h"
#include "cbor/Writer.h"
#include "codec/Base64.h"
#include "webauthn/CoseAlgorithmCbor.h"

namespace mirelle::webauthn {

namespace {

// key_alg may be missing. from_cbor then never assigns it, and the member initializer's
// NotSupported stays.
constexpr cbor::Field kPrivateKeyResponseFields[] = {
    {"private_key", cbor::Presence::Required},
    {"key_alg", cbor::Presence::Defaulted},
};
constexpr cbor::RecordShape kPrivateKeyResponseShape{"PrivateKeyResponse", kPrivateKeyResponseFields};

} // namespace

std::expected<SecureBytes, cbor::Error> PrivateKeyResponse::to_cbor(const PrivateKeyResponse& record) {
    cbor::SecureWriter writer;
    // Always two entries, even when key_alg is NotSupported.
    writer.writeMapHeader(2);
    writer.writeText("private_key");
    // Each byte becomes its own unsigned integer item. A 32-byte key is therefore written as an
    // array header followed by 32 small integers.
    writer.writeArrayHeader(record.private_key.size());
    for (std::uint8_t b : record.private_key)
        writer.writeUnsigned(b);
    writer.writeText("key_alg");
    // The algorithm is written in the same form that readCoseAlgorithm reads back in from_cbor.
    writeCoseAlgorithm(writer, record.key_alg);
    return writer.take();
}

std::expected<PrivateKeyResponse, cbor::Error> PrivateKeyResponse::from_cbor(std::span<const std::uint8_t> bytes) {
    PrivateKeyResponse record;
    auto seen = cbor::readRecordFrom(bytes, kPrivateKeyResponseShape,
                                     [&](cbor::Reader& reader, std::size_t field) -> std::expected<void, cbor::Error> {
                                         if (field == 0) {
                                             auto key = cbor::readByteSequence(reader);
                                             // The first failing field stops the whole read, and
                                             // its error is passed on unchanged.
                                             if (!key)
                                                 return std::unexpected(key.error());
                                             record.private_key = std::move(*key);
                                         } else {
                                             auto alg = readCoseAlgorithm(reader);
                                             if (!alg)
                                                 return std::unexpected(alg.error());
                                             record.key_alg = *alg;
                                         }
                                         return {};
                                     });
    if (!seen)
        return std::unexpected(seen.error());
    return record;
}

std::expected<SecureString, cbor::Error> PrivateKeyResponse::to_text(const PrivateKeyResponse& record) {
    auto bytes = to_cbor(record);
    if (!bytes)
        return std::unexpected(bytes.error());
    // A CBOR failure from to_cbor is passed on before any base64 is made.
    return codec::base64EncodeSecure(*bytes, codec::Base64Alphabet::Standard, codec::Base64Padding::Write);
}

} // namespace mirelle::webauthn
