/*
 * Computes one-shot SHA-256 and SHA-384 digests through OpenSSL. Each algorithm is fetched once
 * into a function-local static that all later calls share.
 */
#include "crypto/Digest.h"

#include <new>

namespace mirelle::crypto {

std::size_t digestSize(Hash hash) noexcept {
    // Any value other than Sha256 is treated as SHA-384, with 48 bytes.
    return hash == Hash::Sha256 ? 32 : 48;
}

const EVP_MD* digestMd(Hash hash) noexcept {
    // Fetching by name takes locks and a table look-up; a digest object is immutable, so one per process will do.
    static EVP_MD* const sha256Md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    static EVP_MD* const sha384Md = EVP_MD_fetch(nullptr, "SHA2-384", nullptr);
    return hash == Hash::Sha256 ? sha256Md : sha384Md;
}

std::vector<std::uint8_t> digest(Hash hash, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(digestSize(hash));
    unsigned int len = 0;
    const EVP_MD* md = digestMd(hash);
    // A failed fetch leaves md null, so every call then throws, as does a digest whose length
    // differs from the buffer.
    if (!md || EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != out.size())
        throw std::bad_alloc();
    return out;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    const EVP_MD* md = digestMd(Hash::Sha256);
    if (!md || EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != out.size())
        throw std::bad_alloc();
    return out;
}

} // namespace mirelle::crypto
