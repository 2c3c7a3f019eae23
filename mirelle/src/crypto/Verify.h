#pragma once

// Signature checks over public keys in the forms COSE keys carry them. Ed25519 is checked strictly (libsodium
// refuses non-canonical encodings and small-order points, which OpenSSL lets through).

#include <cstdint>
#include <span>

#include "crypto/EcKey.h"

namespace mirelle::crypto {

// ECDSA with the curve's hash; x and y are the affine coordinates (curveSize bytes each); sig is DER.
bool verifyEcdsa(Curve curve, std::span<const std::uint8_t> x, std::span<const std::uint8_t> y,
                 std::span<const std::uint8_t> message, std::span<const std::uint8_t> derSignature);
// Pure Ed25519: a 32-byte public key and a 64-byte signature.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);
// RSASSA-PKCS1-v1_5 with SHA-256; n and e big-endian.
bool verifyRs256(std::span<const std::uint8_t> n, std::span<const std::uint8_t> e,
                 std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature);

} // namespace mirelle::crypto
