/*
 * Ed25519 keys held only as their 32-byte seed. generate, fromSeed and fromPkcs8 each end with a
 * checked seed. publicKey, toPkcs8, toSpki and sign each rebuild an OpenSSL key from that seed
 * through toEvpKey, use it, and free it when the handle leaves scope. No OpenSSL object outlives a
 * call, and no call order is needed.
 */
#include "crypto/Ed25519Key.h"

#include "crypto/KeyEncoding.h"
#include "crypto/OpenSsl.h"
#include "crypto/Random.h"

namespace mirelle::crypto {

namespace {

// OpenSSL wipes the key's secret half when the EVP key is freed.
Result<PkeyPtr> toEvpKey(const SecureBytes& seed) {
    // The seed goes in as the raw private key and OpenSSL derives the public half from it, so
    // every output of this class starts from this one call.
    PkeyPtr key(EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.data(), seed.size()));
    if (!key)
        return fail(takeOpenSslError("Ed25519 key assembly failed"));
    return key;
}

} // namespace

Result<Ed25519PrivateKey> Ed25519PrivateKey::generate() {
    SecureBytes seed(kSeedSize);
    // On failure no key object is built, so a half-filled seed never escapes.
    if (!osRandomBytes(seed))
        return fail("the operating system's random source failed");
    return Ed25519PrivateKey(std::move(seed));
}

Result<Ed25519PrivateKey> Ed25519PrivateKey::fromSeed(std::span<const std::uint8_t> seed) {
    // Any other length, empty included, is refused before anything is copied.
    if (seed.size() != kSeedSize)
        return fail("Ed25519 seed must be 32 bytes");
    return Ed25519PrivateKey(SecureBytes(seed.begin(), seed.end()));
}

Result<Ed25519PrivateKey> Ed25519PrivateKey::fromPkcs8(std::span<const std::uint8_t> der) {
    // decodePrivateKey checks the DER framing, the id-Ed25519 algorithm and that the key loads as
    // ED25519, so only the seed extraction is left here.
    auto key = decodePrivateKey(der, PrivateKeyForm::Pkcs8, "ED25519");
    if (!key)
        return std::unexpected(key.error());
    SecureBytes seed(kSeedSize);
    std::size_t len = seed.size();
    // len starts as the buffer size so OpenSSL cannot write past it, and a reported length other
    // than 32 is refused as well.
    if (EVP_PKEY_get_raw_private_key(key->get(), seed.data(), &len) != 1 || len != kSeedSize)
        return fail(takeOpenSslError("PKCS#8 key holds no Ed25519 seed"));
    return Ed25519PrivateKey(std::move(seed));
}

Result<std::array<std::uint8_t, 32>> Ed25519PrivateKey::publicKey() const {
    auto key = toEvpKey(seed_);
    if (!key)
        return std::unexpected(key.error());
    std::array<std::uint8_t, 32> pub{};
    std::size_t len = pub.size();
    // Both the return code and the written length must match, so a short public key is never
    // returned as if it were full.
    if (EVP_PKEY_get_raw_public_key(key->get(), pub.data(), &len) != 1 || len != pub.size())
        return fail(takeOpenSslError("Ed25519 public key unavailable"));
    return pub;
}

Result<SecureBytes> Ed25519PrivateKey::toPkcs8() const {
    auto key = toEvpKey(seed_);
    if (!key)
        return std::unexpected(key.error());
    return encodePrivateKey(key->get(), PrivateKeyForm::Pkcs8);
}

Result<std::vector<std::uint8_t>> Ed25519PrivateKey::toSpki() const {
    auto key = toEvpKey(seed_);
    if (!key)
        return std::unexpected(key.error());
    return encodeSubjectPublicKeyInfo(key->get());
}

Result<std::vector<std::uint8_t>> Ed25519PrivateKey::sign(std::span<const std::uint8_t> message) const {
    auto key = toEvpKey(seed_);
    if (!key)
        return std::unexpected(key.error());
    MdCtxPtr ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> sig(64);
    std::size_t len = sig.size();
    // No digest name is given because pure Ed25519 hashes internally, which also means the
    // one-shot EVP_DigestSign over the whole message must be used. Any length other than 64 counts
    // as failure.
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key->get(), nullptr) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != sig.size())
        return fail(takeOpenSslError("Ed25519 signing failed"));
    return sig;
}

} // namespace mirelle::crypto
