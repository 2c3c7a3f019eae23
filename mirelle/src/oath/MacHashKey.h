#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mirelle/util/SecureBytes.h"
#include "oath/HashesAlgorithm.h"

namespace mirelle::oath {

// One HMAC digest: 20 (SHA-1), 32 (SHA-256) or 64 (SHA-512) bytes.
class HmacShaResult {
public:
    HmacShaResult(const std::array<std::uint8_t, 64>& bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
    std::vector<std::uint8_t> into_vec() const { return {bytes_.begin(), bytes_.begin() + static_cast<long>(size_)}; }

private:
    std::array<std::uint8_t, 64> bytes_;
    std::size_t size_;
};

// An HMAC key: its own wiping copy of the key bytes and the hash to use.
class MacHashKey {
public:
    MacHashKey(std::span<const std::uint8_t> key, HashesAlgorithm algorithm)
        : key_(key.begin(), key.end()), algorithm_(algorithm) {}

    // HMAC of data under this key. Throws std::runtime_error only when OpenSSL itself fails (out of memory).
    HmacShaResult sign(std::span<const std::uint8_t> data) const;

    HashesAlgorithm algorithm() const { return algorithm_; }

private:
    SecureBytes key_;
    HashesAlgorithm algorithm_;
};

// The key of a context: a copy of the secret with the context's hash.
inline MacHashKey to_mac_hash_key(HashesAlgorithm algorithm, std::span<const std::uint8_t> key) {
    return MacHashKey(key, algorithm);
}

} // namespace mirelle::oath
