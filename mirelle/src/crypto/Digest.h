#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <openssl/evp.h>

namespace mirelle::crypto {

enum class Hash { Sha256, Sha384 };

std::size_t digestSize(Hash hash) noexcept;
// The fetched digest, fetched once per process and shared (it is immutable).
const EVP_MD* digestMd(Hash hash) noexcept;

// One-shot digests; OpenSSL failing here means memory ran out, which throws std::bad_alloc.
std::vector<std::uint8_t> digest(Hash hash, std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

} // namespace mirelle::crypto
