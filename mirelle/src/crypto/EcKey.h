#pragma once

// ECDSA keys on P-256 and P-384: generation, the key forms the authenticator accepts, PKCS#8 and
// SubjectPublicKeyInfo, and signing with the deterministic nonce.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/Digest.h"
#include "crypto/Failure.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::crypto {

enum class Curve { P256, P384 };

// Bytes of a scalar or of one coordinate: 32 for P-256, 48 for P-384.
std::size_t curveSize(Curve curve) noexcept;
// The hash each curve signs with: SHA-256 for P-256, SHA-384 for P-384.
Hash curveHash(Curve curve) noexcept;

// Whether `point` (SEC 1 form, compressed or uncompressed) is a finite point of the curve.
bool isPointOnCurve(Curve curve, std::span<const std::uint8_t> point);

struct EcPublicKey {
    std::vector<std::uint8_t> x; // big-endian, curveSize bytes
    std::vector<std::uint8_t> y;
};

class EcPrivateKey {
public:
    // A random scalar in [1, n-1] from the operating system's random source.
    static Result<EcPrivateKey> generate(Curve curve);
    // A big-endian scalar of exactly the curve's size, or of at least 24 bytes and fewer than that, which is taken
    // as left-padded with zeros. Zero and values not below the group order are refused.
    static Result<EcPrivateKey> fromScalar(Curve curve, std::span<const std::uint8_t> scalar);
    // A DER PKCS#8 PrivateKeyInfo holding an EC key on this curve.
    static Result<EcPrivateKey> fromPkcs8(Curve curve, std::span<const std::uint8_t> der);

    Curve curve() const noexcept { return curve_; }
    // The private scalar, big-endian, curveSize bytes.
    const SecureBytes& scalar() const noexcept { return scalar_; }

    // The public point d*G; fails for the point at infinity (which a valid scalar never gives).
    Result<EcPublicKey> publicKey() const;
    // DER PKCS#8 PrivateKeyInfo: id-ecPublicKey with the named curve.
    Result<SecureBytes> toPkcs8() const;
    // DER SubjectPublicKeyInfo: id-ecPublicKey with the named curve and the uncompressed point.
    Result<std::vector<std::uint8_t>> toSpki() const;

    // ECDSA over the curve's hash of the message, with the RFC 6979 nonce; DER Ecdsa-Sig-Value. s is left as
    // computed (no low-s normalisation), as deterministic signers do.
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const;
    // The same over a digest the caller already made (of the curve's hash size).
    Result<std::vector<std::uint8_t>> signDigest(std::span<const std::uint8_t> digest) const;

private:
    EcPrivateKey(Curve curve, SecureBytes scalar) : curve_(curve), scalar_(std::move(scalar)) {}

    Curve curve_;
    SecureBytes scalar_;
};

} // namespace mirelle::crypto
