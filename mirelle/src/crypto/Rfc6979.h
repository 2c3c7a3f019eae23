#pragma once

// The deterministic ECDSA nonce: an HMAC-DRBG keyed from the private key and the message digest, so that one key
// signing one message always uses the same k and no signature depends on a random source at signing time.

#include <cstdint>
#include <span>

#include "crypto/Digest.h"
#include "crypto/Failure.h"
#include "crypto/OpenSsl.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::crypto {

class Rfc6979Nonce {
public:
    // order: the group order q. privateKey: x, big-endian, exactly as many bytes as q needs.
    // messageHash: H(m), made with `hash`, which is also the HMAC's hash.
    static Result<Rfc6979Nonce> create(const BIGNUM* order, std::span<const std::uint8_t> privateKey,
                                       std::span<const std::uint8_t> messageHash, Hash hash);

    // The next candidate k with 1 <= k < q, as a secret number in constant-time mode. The first call gives the
    // nonce; later calls give the ones to use when a signature with the previous k came out with r or s zero.
    Result<BnPtr> next();

private:
    Rfc6979Nonce(const BIGNUM* order, Hash hash, MacCtxPtr mac);
    bool hmac(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
              std::span<std::uint8_t> out);
    // bits2int of RFC 6979 section 2.3.2, over a big-endian byte string.
    Result<BnPtr> bitsToInt(std::span<const std::uint8_t> bits) const;

    const BIGNUM* order_;
    int orderBits_;
    std::size_t orderBytes_;
    Hash hash_;
    MacCtxPtr mac_;
    SecureBytes k_;
    SecureBytes v_;
    bool first_ = true;
};

} // namespace mirelle::crypto
