#pragma once

// Keys for the U2F token and client tests: a token maker's attestation, and checks of what the token signed.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/EcKey.h"
#include "crypto/Verify.h"
#include "mirelle/util/SecureBytes.h"
#include "tests/mirelle/TestBytes.h"

namespace mirelle::test {

// A fresh P-256 attestation key and a stand-in certificate (the token only carries its bytes).
struct U2fAttestation {
    crypto::EcPrivateKey key = *crypto::EcPrivateKey::generate(crypto::Curve::P256);
    SecureBytes pkcs8 = *key.toPkcs8();
    std::vector<std::uint8_t> certificate = hex("3003020101");
};

// The uncompressed SEC1 point of a P-256 key, as U2F messages carry public keys.
inline std::vector<std::uint8_t> u2fPointOf(const crypto::EcPrivateKey& key) {
    const auto point = *key.publicKey();
    return concat({{0x04}, point.x, point.y});
}

// An ECDSA P-256 signature (DER) over the message, checked with an uncompressed point.
inline bool u2fVerifies(std::span<const std::uint8_t> point, std::span<const std::uint8_t> message,
                        std::span<const std::uint8_t> signature) {
    return point.size() == 65 &&
           crypto::verifyEcdsa(crypto::Curve::P256, point.subspan(1, 32), point.subspan(33, 32), message, signature);
}

} // namespace mirelle::test
