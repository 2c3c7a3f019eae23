/*
 * RSA private keys kept as an OpenSSL EVP key. The factories build it by generation or from DER
 * through decodePrivateKey, the encoders forward to the shared key-encoding functions, publicKey
 * reads n and e back as key parameters, and sign produces RSASSA-PKCS1-v1_5 with SHA-256.
 */
#include "crypto/RsaKey.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "crypto/Digest.h"
#include "crypto/KeyEncoding.h"

namespace mirelle::crypto {

namespace {

// Reads a named big-number parameter in minimal big-endian form, so there are no leading zero
// bytes. An exponent of 65537 comes out as the three bytes 01 00 01.
Result<std::vector<std::uint8_t>> bigEndian(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return fail(takeOpenSslError("RSA key is incomplete"));
    // Owning the number right away frees it, with clearing, on every path.
    BnPtr n(raw);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(BN_num_bytes(n.get())));
    BN_bn2bin(n.get(), out.data());
    return out;
}

} // namespace

Result<RsaPrivateKey> RsaPrivateKey::generate(int modulusBits) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    // Two primes are requested and the public exponent is left at OpenSSL's default. Any refusal,
    // such as of the modulus size, surfaces as one failure.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), modulusBits) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1 || EVP_PKEY_generate(ctx.get(), &raw) != 1)
        return fail(takeOpenSslError("RSA key generation failed"));
    // The generated key's ownership passes to the handle here.
    return RsaPrivateKey(PkeyPtr(raw));
}

Result<RsaPrivateKey> RsaPrivateKey::fromPkcs1(std::span<const std::uint8_t> der) {
    // The PKCS#1 bytes are wrapped as PKCS#8 inside decodePrivateKey before loading, and their
    // type is then confirmed as RSA.
    auto key = decodePrivateKey(der, PrivateKeyForm::TypeSpecific, "RSA");
    if (!key)
        return std::unexpected(key.error());
    return RsaPrivateKey(std::move(*key));
}

Result<RsaPrivateKey> RsaPrivateKey::fromPkcs8(std::span<const std::uint8_t> der) {
    auto key = decodePrivateKey(der, PrivateKeyForm::Pkcs8, "RSA");
    if (!key)
        return std::unexpected(key.error());
    return RsaPrivateKey(std::move(*key));
}

Result<SecureBytes> RsaPrivateKey::toPkcs1() const {
    return encodePrivateKey(key_.get(), PrivateKeyForm::TypeSpecific);
}
Result<SecureBytes> RsaPrivateKey::toPkcs8() const {
    return encodePrivateKey(key_.get(), PrivateKeyForm::Pkcs8);
}
Result<std::vector<std::uint8_t>> RsaPrivateKey::toSpki() const {
    return encodeSubjectPublicKeyInfo(key_.get());
}

Result<RsaPublicKey> RsaPrivateKey::publicKey() const {
    auto n = bigEndian(key_.get(), OSSL_PKEY_PARAM_RSA_N);
    if (!n)
        return std::unexpected(n.error());
    auto e = bigEndian(key_.get(), OSSL_PKEY_PARAM_RSA_E);
    if (!e)
        return std::unexpected(e.error());
    return RsaPublicKey{std::move(*n), std::move(*e)};
}

Result<std::vector<std::uint8_t>> RsaPrivateKey::sign(std::span<const std::uint8_t> message) const {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    // This is the modulus length in bytes, for example 256 for a 2048-bit key, and it sizes the
    // signature buffer.
    const int size = EVP_PKEY_get_size(key_.get());
    if (!ctx || size <= 0 ||
        EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA2-256", nullptr, nullptr, key_.get(), nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        return fail(takeOpenSslError("RSA signing failed"));
    std::vector<std::uint8_t> sig(static_cast<std::size_t>(size));
    std::size_t len = sig.size();
    if (EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1)
        return fail(takeOpenSslError("RSA signing failed"));
    // The buffer is trimmed to the length OpenSSL reports writing.
    sig.resize(len);
    return sig;
}

} // namespace mirelle::crypto
