/*
 * Converts authenticator data between its byte form and its fields. from_vec reads the fixed
 * header with a byte cursor, then the attested credential data when the AT flag is set. Because a
 * COSE key carries no length, the key and the extensions that follow it are separated by
 * readKeyAndExtensions. to_vec writes the same layout back without extensions, and signedBytes
 * builds the message a signature covers.
 */
#include "webauthn/AuthenticatorData.h"

#include <algorithm>

#include "cbor/Reader.h"
#include "util/ByteCursor.h"

namespace mirelle::webauthn {
namespace {

// Every truncated structure reports the same end-of-input I/O error, never a CBOR one.
std::unexpected<Error> cutShort() {
    return std::unexpected(Error::io(IoError::unexpectedEof()));
}

// Exactly one CBOR item in the bytes, nothing after it.
std::expected<cbor::Value, cbor::Error> readOneItem(std::span<const std::uint8_t> bytes) {
    // Fails if the bytes hold no complete item, or if anything trails it, because expectEnd
    // rejects leftovers.
    cbor::Reader reader(bytes);
    auto value = reader.readValue();
    if (!value)
        return value;
    if (auto end = reader.expectEnd(); !end)
        return std::unexpected(end.error());
    return value;
}

// The COSE key and, when the extension flag is set, the extensions that follow it. Where the key ends is only known
// by reading it: a read of the whole rest that stops on a syntax failure (bytes after the key, above all) splits
// the rest there.
std::expected<std::pair<cbor::Value, cbor::Value>, Error> readKeyAndExtensions(std::span<const std::uint8_t> rest,
                                                                               bool extensionFlag) {
    // Example: a 77-byte key followed by a 10-byte extensions map fails as a whole at offset 77.
    // The extensions are then read from byte 77 on, and the key from the first 77 bytes.
    auto whole = readOneItem(rest);
    if (whole)
        return std::pair(std::move(*whole), cbor::Value::null());
    // Without the extension flag nothing may follow the key, so any failure is final; only syntax
    // failures are split.
    if (!extensionFlag || !whole.error().isSyntax())
        return std::unexpected(Error::cbor(whole.error()));
    const std::size_t split = std::min(whole.error().offset(), rest.size());
    auto extensions = readOneItem(rest.subspan(split));
    if (!extensions)
        return std::unexpected(Error::cbor(extensions.error()));
    auto key = readOneItem(rest.first(split));
    if (!key)
        return std::unexpected(Error::cbor(key.error()));
    return std::pair(std::move(*key), std::move(*extensions));
}

} // namespace

std::expected<std::vector<std::uint8_t>, Error> AuthenticatorData::to_vec(AuthenticatorData data) {
    // Layout: the 32-byte hash, one flag byte, then a big-endian 32-bit counter; a sign_count of
    // 0x01020304 becomes 01 02 03 04.
    std::vector<std::uint8_t> out(data.rp_id_hash.begin(), data.rp_id_hash.end());
    out.push_back(data.flags);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(data.sign_count >> shift));
    if (data.attested_credential_data) {
        const AttestedCredentialData& attested = *data.attested_credential_data;
        // The length field has 16 bits; a longer id has no representation.
        if (attested.credential_id.size() > 0xFFFF)
            return std::unexpected(Error::other("Credential id too long"));
        out.insert(out.end(), attested.aaguid.begin(), attested.aaguid.end());
        // A two-byte big-endian length comes before the id: a 300-byte id is written as 01 2C.
        out.push_back(static_cast<std::uint8_t>(attested.credential_id.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(attested.credential_id.size()));
        out.insert(out.end(), attested.credential_id.begin(), attested.credential_id.end());
        auto key = CredentialPublicKey::to_bytes(attested.credential_public_key);
        if (!key)
            return std::unexpected(key.error());
        out.insert(out.end(), key->begin(), key->end());
    }
    return out;
}

std::expected<std::pair<AuthenticatorData, std::vector<std::uint8_t>>, Error>
AuthenticatorData::from_vec(std::vector<std::uint8_t> bytes) {
    ByteCursor cursor(bytes);
    AuthenticatorData data;
    // The fixed header needs 37 bytes (32 + 1 + 4); a shortfall in any of the three reads is
    // reported as cut short.
    const auto hash = cursor.take(32);
    const auto flags = cursor.u8();
    const auto count = cursor.u32be();
    if (!hash || !flags || !count)
        return cutShort();
    std::copy(hash->begin(), hash->end(), data.rp_id_hash.begin());
    data.flags = *flags;
    data.sign_count = *count;
    const bool extensionFlag = (data.flags & kExtensionData) != 0;

    // Only the AT flag decides whether attested credential data follows. Without it, flagged
    // extensions must fill the rest exactly.
    if (!(data.flags & kAttestedCredentialData)) {
        // Without the extension flag, bytes after the counter are not looked at (they stay in the raw bytes).
        if (extensionFlag) {
            auto extensions = readOneItem(cursor.rest());
            if (!extensions)
                return std::unexpected(Error::cbor(extensions.error()));
            data.extensions = std::move(*extensions);
        }
        return std::pair(std::move(data), std::move(bytes));
    }

    const auto aaguid = cursor.take(16);
    if (!aaguid)
        return cutShort();
    // The id is read as a length-prefixed run, the counterpart of to_vec's two length bytes
    // followed by the id.
    const auto credentialId = cursor.sizedU16be();
    if (!credentialId)
        return cutShort();

    auto items = readKeyAndExtensions(cursor.rest(), extensionFlag);
    if (!items)
        return std::unexpected(items.error());
    // The key's own validation errors pass through unchanged.
    auto key = CredentialPublicKey::from_value(items->first);
    if (!key)
        return std::unexpected(key.error());

    AttestedCredentialData attested{{}, {credentialId->begin(), credentialId->end()}, std::move(*key)};
    std::copy(aaguid->begin(), aaguid->end(), attested.aaguid.begin());
    data.attested_credential_data = std::move(attested);
    // This is null when the extension flag is clear, because readKeyAndExtensions then returns
    // null as the second item.
    data.extensions = std::move(items->second);
    return std::pair(std::move(data), std::move(bytes));
}

// The raw authenticator data and then the client data hash, joined with no separator or length,
// into an exactly reserved buffer.
std::vector<std::uint8_t> signedBytes(std::span<const std::uint8_t> rawAuthData,
                                      std::span<const std::uint8_t> clientDataHash) {
    std::vector<std::uint8_t> message;
    message.reserve(rawAuthData.size() + clientDataHash.size());
    message.insert(message.end(), rawAuthData.begin(), rawAuthData.end());
    message.insert(message.end(), clientDataHash.begin(), clientDataHash.end());
    return message;
}

} // namespace mirelle::webauthn
