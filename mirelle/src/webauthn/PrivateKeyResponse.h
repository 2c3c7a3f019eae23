#pragma once

// The private-key record: a passkey's key material with the name of its algorithm, as a small CBOR map, and its
// text form (standard base64 with padding) that passkey entries store.

#include <cstdint>
#include <expected>
#include <span>

#include "mirelle/cbor/CborError.h"
#include "mirelle/util/SecureBytes.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"

namespace mirelle::webauthn {

struct PrivateKeyResponse {
    SecureBytes private_key; // written as an array of byte values, never as a byte string
    CoseAlgorithmIdentifier key_alg = CoseAlgorithmIdentifier::NotSupported; // NotSupported when absent

    // {"private_key": [b0, b1, ...], "key_alg": "<name>"}, definite lengths, shortest heads.
    static std::expected<SecureBytes, cbor::Error> to_cbor(const PrivateKeyResponse& record);
    // The whole input as one record, by the library's record rules.
    static std::expected<PrivateKeyResponse, cbor::Error> from_cbor(std::span<const std::uint8_t> bytes);

    // The private-key text: standard base64 of the CBOR form, with padding.
    static std::expected<SecureString, cbor::Error> to_text(const PrivateKeyResponse& record);
};

} // namespace mirelle::webauthn
