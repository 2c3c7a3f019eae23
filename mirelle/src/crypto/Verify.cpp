/*
 * Verifies ECDSA, Ed25519 and RS256 signatures and builds OpenSSL public keys from raw
 * coordinates, RSA numbers, raw Ed25519 bytes or SubjectPublicKeyInfo. Raw Ed25519 verification
 * and point checks go through libsodium, and everything else through OpenSSL's EVP interface. Each
 * OpenSSL path drains the thread's error queue before returning, so a refused signature or bad key
 * leaves nothing for a later check. Failures come back only as false or a null key, never as text.
 */
#include "crypto/Verify.h"

#include <string_view>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <sodium.h>

#include "crypto/OpenSsl.h"

namespace mirelle::crypto {

namespace {

// The key is imported with the public-key selection, so no private part is needed. Any failing
// step gives a null handle.
PkeyPtr publicKeyFromParams(const char* type, OSSL_PARAM_BLD* bld) {
    OpenSslPtr<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(bld));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        raw = nullptr;
    return PkeyPtr(raw);
}

bool verifyWith(EVP_PKEY* key, const char* digestName, int rsaPadding, std::span<const std::uint8_t> message,
                std::span<const std::uint8_t> signature) {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    // rsaPadding 0 leaves the key's default untouched, which is what EC keys use.
    const bool ok =
        ctx && EVP_DigestVerifyInit_ex(ctx.get(), &pctx, digestName, nullptr, nullptr, key, nullptr) == 1 &&
        (rsaPadding == 0 || EVP_PKEY_CTX_set_rsa_padding(pctx, rsaPadding) == 1) &&
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    // The queue is drained whether or not the check passed.
    takeOpenSslError(""); // a refused signature leaves an entry on the queue
    return ok;
}

bool sodiumReady() {
    // sodium_init runs once, and a negative result makes every later check fail.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool verifyEcdsa(Curve curve, std::span<const std::uint8_t> x, std::span<const std::uint8_t> y,
                 std::span<const std::uint8_t> message, std::span<const std::uint8_t> derSignature) {
    // Each coordinate must be exactly the curve size, so a P-256 point becomes 1 + 32 + 32 = 65
    // bytes.
    if (x.size() != curveSize(curve) || y.size() != curveSize(curve))
        return false;
    // 0x04 is the SEC 1 prefix of an uncompressed point.
    std::vector<std::uint8_t> point{0x04};
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), y.begin(), y.end());
    const PkeyPtr key = ecPublicKeyFromPoint(curve, point);
    if (!key)
        return false;
    // The digest follows the curve: SHA-256 for P-256, SHA-384 for P-384.
    return verifyWith(key.get(), curve == Curve::P256 ? "SHA2-256" : "SHA2-384", 0, message, derSignature);
}

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
    // Sizes are checked against libsodium's constants (32-byte key, 64-byte signature) before any
    // verification.
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    // libsodium returns 0 only for a valid signature.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) == 0;
}

bool verifyRs256(std::span<const std::uint8_t> n, std::span<const std::uint8_t> e,
                 std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) {
    const PkeyPtr key = rsaPublicKeyFromNumbers(n, e);
    if (!key)
        return false;
    return verifyWith(key.get(), "SHA2-256", RSA_PKCS1_PADDING, message, signature);
}

PkeyPtr ecPublicKeyFromPoint(Curve curve, std::span<const std::uint8_t> point) {
    OpenSslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    // An empty point is refused before OpenSSL sees it, and the group names are OpenSSL's names
    // for P-256 and P-384.
    if (point.empty() || !bld ||
        OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                        curve == Curve::P256 ? "prime256v1" : "secp384r1", 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
        return nullptr;
    PkeyPtr key = publicKeyFromParams("EC", bld.get());
    takeOpenSslError("");
    return key;
}

PkeyPtr rsaPublicKeyFromNumbers(std::span<const std::uint8_t> n, std::span<const std::uint8_t> e) {
    // BN_bin2bn reads unsigned big-endian bytes, so leading zero bytes in n or e do not change the
    // value.
    BnPtr bnN(BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr));
    BnPtr bnE(BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr));
    OpenSslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    if (!bnN || !bnE || !bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()) != 1)
        return nullptr;
    PkeyPtr key = publicKeyFromParams("RSA", bld.get());
    takeOpenSslError("");
    return key;
}

PkeyPtr ed25519PublicKey(std::span<const std::uint8_t> publicKey) {
    // A null handle is returned when OpenSSL refuses the bytes, and the queue is cleared either
    // way.
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    takeOpenSslError("");
    return key;
}

bool isEd25519Point(std::span<const std::uint8_t> publicKey) {
    // The size is checked first so libsodium only ever reads a full 32-byte buffer.
    return sodiumReady() && publicKey.size() == crypto_core_ed25519_BYTES &&
           crypto_core_ed25519_is_valid_point(publicKey.data()) == 1;
}

PkeyPtr publicKeyFromSpki(std::span<const std::uint8_t> der) {
    const unsigned char* p = der.data();
    PkeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    takeOpenSslError("");
    // A key followed by extra bytes is dropped, and its handle frees it on return.
    if (key && p != der.data() + der.size())
        return nullptr;
    return key;
}

bool ecKeyIsOn(const EVP_PKEY* key, Curve curve) {
    if (!EVP_PKEY_is_a(key, "EC"))
        return false;
    char name[64] = {};
    std::size_t length = 0;
    // The reported length bounds the comparison, so the group name is matched exactly.
    return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) == 1 &&
           std::string_view(name, length) == (curve == Curve::P256 ? "prime256v1" : "secp384r1");
}

bool verifyWithKey(EVP_PKEY* key, const char* digestName, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
    if (!key)
        return false;
    // RSA keys get PKCS#1 v1.5 padding, and any other key keeps its default.
    return verifyWith(key, digestName, EVP_PKEY_is_a(key, "RSA") ? RSA_PKCS1_PADDING : 0, message, signature);
}

} // namespace mirelle::crypto
