#pragma once

// RSA keys for RS256: generation, PKCS#1 and PKCS#8, SubjectPublicKeyInfo, and RSASSA-PKCS1-v1_5 with SHA-256.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/Failure.h"
#include "crypto/OpenSsl.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::crypto {

struct RsaPublicKey {
    std::vector<std::uint8_t> n; // modulus, big-endian, no leading zero
    std::vector<std::uint8_t> e; // public exponent, big-endian, no leading zero
};

class RsaPrivateKey {
public:
    // Two primes, public exponent 65537.
    static Result<RsaPrivateKey> generate(int modulusBits = 2048);
    // A DER RSAPrivateKey (PKCS#1).
    static Result<RsaPrivateKey> fromPkcs1(std::span<const std::uint8_t> der);
    // A DER PKCS#8 PrivateKeyInfo with the algorithm rsaEncryption.
    static Result<RsaPrivateKey> fromPkcs8(std::span<const std::uint8_t> der);

    Result<SecureBytes> toPkcs1() const;
    Result<SecureBytes> toPkcs8() const;
    Result<std::vector<std::uint8_t>> toSpki() const;
    Result<RsaPublicKey> publicKey() const;
    // RSASSA-PKCS1-v1_5 over SHA-256 of the message; as many bytes as the modulus. A modulus too short for the
    // encoded digest fails here.
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const;

private:
    explicit RsaPrivateKey(PkeyPtr key) : key_(std::move(key)) {}
    // OpenSSL clears the private numbers when the key is freed.
    PkeyPtr key_;
};

} // namespace mirelle::crypto
