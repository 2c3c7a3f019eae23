#pragma once

// The authenticator data that an authenticator signs: relying-party id hash, flags, signature counter, and, for a
// new credential, the attested credential data with the credential's COSE key.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"

namespace mirelle::webauthn {

struct AttestedCredentialData {
    std::array<std::uint8_t, 16> aaguid{};
    std::vector<std::uint8_t> credential_id; // at most 65,535 bytes
    CredentialPublicKey credential_public_key;

    friend bool operator==(const AttestedCredentialData&, const AttestedCredentialData&) = default;
};

struct AuthenticatorData {
    // Bits of `flags`.
    static constexpr std::uint8_t kUserPresent = 0x01;
    static constexpr std::uint8_t kUserVerified = 0x04;
    static constexpr std::uint8_t kBackupEligible = 0x08;
    static constexpr std::uint8_t kBackedUp = 0x10;
    static constexpr std::uint8_t kAttestedCredentialData = 0x40;
    static constexpr std::uint8_t kExtensionData = 0x80;

    std::array<std::uint8_t, 32> rp_id_hash{};
    std::uint8_t flags = 0; // written as it stands, never derived from the other fields
    std::uint32_t sign_count = 0;
    std::optional<AttestedCredentialData> attested_credential_data;
    cbor::Value extensions; // null when there are none

    // The byte form: hash, flags, counter, then the attested credential data when present (whatever the AT bit
    // says). Extensions are never written. Fails only when the key cannot be written.
    static std::expected<std::vector<std::uint8_t>, Error> to_vec(AuthenticatorData data);

    // Reads the byte form. On success the second member is the input, untouched, for callers that hash or verify
    // exactly the bytes received. A structure cut short is an IoError ("failed to fill whole buffer"); a key or
    // extensions that are not one CBOR item each are a CborError; a key that is not acceptable is the key's error.
    static std::expected<std::pair<AuthenticatorData, std::vector<std::uint8_t>>, Error>
    from_vec(std::vector<std::uint8_t> bytes);

    friend bool operator==(const AuthenticatorData&, const AuthenticatorData&) = default;
};

// What an authenticator signs for a registration or an assertion: its authenticator data exactly as written, then
// the SHA-256 of the client data.
std::vector<std::uint8_t> signedBytes(std::span<const std::uint8_t> rawAuthData,
                                      std::span<const std::uint8_t> clientDataHash);

} // namespace mirelle::webauthn
