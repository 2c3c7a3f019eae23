#include "oath/MacHashKey.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace mirelle::oath {

namespace {

// Fetched once; EVP_MAC objects are safe to share between threads.
EVP_MAC* hmac() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

} // namespace

HmacShaResult MacHashKey::sign(std::span<const std::uint8_t> data) const {
    EVP_MAC* mac = hmac();
    if (!mac)
        throw std::runtime_error("HMAC is not available");
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac));
    if (!ctx)
        throw std::runtime_error("HMAC context allocation failed");
    // OpenSSL knows the three hashes by the names key URIs give them.
    std::string digest(toText(algorithm_));
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0),
                                 OSSL_PARAM_construct_end()};
    // HMAC takes a key of any length, the empty one included, but OpenSSL wants a non-null pointer for it.
    static const std::uint8_t kNoKey = 0;
    const std::uint8_t* key = key_.empty() ? &kNoKey : key_.data();
    std::array<std::uint8_t, 64> out{};
    std::size_t outLength = 0;
    if (EVP_MAC_init(ctx.get(), key, key_.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &outLength, out.size()) != 1)
        throw std::runtime_error("HMAC computation failed");
    return HmacShaResult(out, outLength);
}

} // namespace mirelle::oath
