#pragma once

// Signature checks over public keys in the forms COSE keys carry them. Ed25519 is checked strictly (libsodium
// refuses non-canonical encodings and small-order points, which OpenSSL lets through).

#include <cstdint>
#include <span>

#include "crypto/EcKey.h"
#include "crypto/OpenSsl.h"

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

// Public keys as OpenSSL objects, for checks that verify with a key more than once or compare keys. A point is SEC1
// (compressed or uncompressed) and must lie on the curve; n and e are unsigned big-endian numbers.
PkeyPtr ecPublicKeyFromPoint(Curve curve, std::span<const std::uint8_t> point);
PkeyPtr rsaPublicKeyFromNumbers(std::span<const std::uint8_t> n, std::span<const std::uint8_t> e);
PkeyPtr ed25519PublicKey(std::span<const std::uint8_t> publicKey);
// Whether 32 bytes encode an Ed25519 public key that a strict verifier can use: a canonical encoding of a point on
// the curve, in its prime-order subgroup (so of no small order).
bool isEd25519Point(std::span<const std::uint8_t> publicKey);
// A DER SubjectPublicKeyInfo, nothing after it.
PkeyPtr publicKeyFromSpki(std::span<const std::uint8_t> der);
// Whether the key is an EC key on the curve; false for any other key.
bool ecKeyIsOn(const EVP_PKEY* key, Curve curve);

// ECDSA (DER signature) or RSASSA-PKCS1-v1_5, by the key's type, over the named digest ("SHA1", "SHA2-256",
// "SHA2-384") of the message. Any failure is false.
bool verifyWithKey(EVP_PKEY* key, const char* digestName, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

} // namespace mirelle::crypto
