#pragma once

// Ed25519 keys kept as their 32-byte seed: generation, PKCS#8 and SubjectPublicKeyInfo, and pure Ed25519 signing.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/Failure.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::crypto {

class Ed25519PrivateKey {
public:
    static constexpr std::size_t kSeedSize = 32;

    // A seed of 32 bytes from the operating system's random source.
    static Result<Ed25519PrivateKey> generate();
    // Exactly 32 bytes, taken as the seed.
    static Result<Ed25519PrivateKey> fromSeed(std::span<const std::uint8_t> seed);
    // A DER PKCS#8 PrivateKeyInfo with the algorithm id-Ed25519.
    static Result<Ed25519PrivateKey> fromPkcs8(std::span<const std::uint8_t> der);

    const SecureBytes& seed() const noexcept { return seed_; }
    Result<std::array<std::uint8_t, 32>> publicKey() const;
    Result<SecureBytes> toPkcs8() const;
    Result<std::vector<std::uint8_t>> toSpki() const;
    // Pure Ed25519 (RFC 8032) over the whole message: 64 bytes.
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const;

private:
    explicit Ed25519PrivateKey(SecureBytes seed) : seed_(std::move(seed)) {}
    SecureBytes seed_;
};

} // namespace mirelle::crypto
