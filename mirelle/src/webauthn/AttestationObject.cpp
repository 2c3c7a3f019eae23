/*
 * Reads and writes the attestation object. from_bytes decodes the outer CBOR, picks the statement
 * by format name and parses the authenticator data, keeping its raw bytes. to_bytes rebuilds the
 * map from the parsed fields, and the base64 pair wraps both with the standard alphabet.
 */
#include "webauthn/AttestationObject.h"

#include "cbor/Writer.h"
#include "codec/Base64.h"
#include "webauthn/RawAttestationObject.h"

namespace mirelle::webauthn {

std::expected<AttestationObject, Error> AttestationObject::from_bytes(std::span<const std::uint8_t> bytes) {
    auto raw = RawAttestationObject::from_bytes(bytes);
    if (!raw)
        return std::unexpected(Error::cbor(raw.error()));
    const cbor::Value::Bytes* authData = raw->auth_data.asBytes();
    // The authData entry must be a CBOR byte string; any other type stops here.
    if (!authData)
        return std::unexpected(Error::other("Cannot proceed without auth data"));

    // A statement that fails to read does not fail the object; only the outer CBOR and the
    // authenticator data can.
    std::optional<AttestationStatement> statement = AttestationStatement::select(raw->fmt, raw->att_stmt);
    auto data = AuthenticatorData::from_vec(*authData);
    if (!data)
        return std::unexpected(data.error());
    // Field order follows the struct: parsed data, the untouched input bytes, the format name, the
    // statement.
    return AttestationObject{std::move(data->first), std::move(data->second), std::move(raw->fmt),
                             std::move(statement)};
}

std::expected<std::vector<std::uint8_t>, Error> AttestationObject::to_bytes(AttestationObject object) {
    // Stays default-constructed when att_stmt is empty.
    cbor::Value statement;
    if (object.att_stmt) {
        auto value = AttestationStatement::to_cbor(std::move(*object.att_stmt));
        if (!value)
            return std::unexpected(value.error());
        statement = std::move(*value);
    }
    auto authData = AuthenticatorData::to_vec(std::move(object.auth_data));
    if (!authData)
        return std::unexpected(authData.error());

    cbor::Writer writer;
    // A fixed three-entry map whose entries appear in exactly the order of the calls below.
    writer.writeMapHeader(3);
    writer.writeText("fmt");
    writer.writeText(object.fmt);
    writer.writeText("attStmt");
    writer.writeValue(statement);
    writer.writeText("authData");
    writer.writeBytes(*authData);
    return writer.take();
}

std::expected<AttestationObject, Error> AttestationObject::from_base64(std::string_view text) {
    auto bytes = codec::base64Decode(text, codec::Base64Alphabet::Standard);
    if (!bytes)
        return std::unexpected(Error::base64(bytes.error()));
    return from_bytes(*bytes);
}

std::expected<std::string, Error> AttestationObject::to_base64(AttestationObject object) {
    auto bytes = to_bytes(std::move(object));
    if (!bytes)
        return std::unexpected(bytes.error());
    return codec::base64Encode(*bytes, codec::Base64Alphabet::Standard, codec::Base64Padding::Write);
}

} // namespace mirelle::webauthn
