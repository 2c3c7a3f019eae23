// Our stand-in for the maker's cipher library.
//
// Sealed form: version byte 0x01 | salt (16) | nonce (12) | AES-256-GCM cipher text | tag (16).
// The AES key is HKDF-SHA256 of the caller's key bytes (any length) with the random salt, so every sealing uses a
// fresh key and nonce. A wrong key or any changed byte fails authentication. The only state shared between calls is
// the cipher implementation and a prepared HMAC context, both made once and only read afterwards, so concurrent calls
// are safe.

#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "platform/velloran-crypto/VelloranCryptoAbi.h"

#define VELLORAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint8_t kVersion = 0x01;
constexpr std::int64_t kSaltBytes = 16, kNonceBytes = 12, kTagBytes = 16;
constexpr std::int64_t kOverhead = 1 + kSaltBytes + kNonceBytes + kTagBytes;
constexpr std::int64_t kMaxPlain = (std::int64_t{1} << 40);
constexpr char kInfo[] = "velloran-crypto sealed v1";

constexpr std::int64_t kFailed = -1, kBadArgument = -2, kTooSmall = -3;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Looking an algorithm up by name costs more than using it on a short text, so each is fetched once per process
// (thread-safe static initialisation) and kept. A fetched implementation may be shared between threads; the prepared
// HMAC context is only ever copied, never used itself. (OpenSSL's own HKDF looks HMAC and SHA-256 up again on every
// derivation, which is why the derivation below is spelled out over HMAC.)
const EVP_CIPHER* aes256Gcm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

const EVP_MAC_CTX* hmacSha256() {
    static EVP_MAC_CTX* const prepared = []() -> EVP_MAC_CTX* {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!mac)
            return nullptr;
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
        EVP_MAC_free(mac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (ctx && EVP_MAC_CTX_set_params(ctx, params) != 1) {
            EVP_MAC_CTX_free(ctx);
            return nullptr;
        }
        return ctx;
    }();
    return prepared;
}

struct MacCtx {
    EVP_MAC_CTX* ctx = hmacSha256() ? EVP_MAC_CTX_dup(hmacSha256()) : nullptr;
    ~MacCtx() { EVP_MAC_CTX_free(ctx); }
};

// HMAC-SHA256 of the data pieces, one after the other, keyed afresh.
bool hmac(EVP_MAC_CTX* ctx, const std::uint8_t* key, std::size_t keyLength,
          std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> data, std::uint8_t out[32]) {
    if (EVP_MAC_init(ctx, key, keyLength, nullptr) != 1)
        return false;
    for (const auto& [bytes, length] : data)
        if (EVP_MAC_update(ctx, bytes, length) != 1)
            return false;
    std::size_t written = 0;
    return EVP_MAC_final(ctx, out, &written, 32) == 1 && written == 32;
}

// Derives the AES key for one sealed text: HKDF-SHA256 (RFC 5869) of the key bytes with the salt and kInfo, one
// block of output. The key bytes are wiped by the caller.
bool deriveKey(const std::uint8_t* key, std::int64_t keyLength, const std::uint8_t* salt, std::uint8_t out[32]) {
    MacCtx m;
    if (!m.ctx)
        return false;
    static constexpr std::uint8_t firstBlock = 0x01;
    std::uint8_t prk[32];
    const bool ok = hmac(m.ctx, salt, kSaltBytes, {{key, static_cast<std::size_t>(keyLength)}}, prk) &&
                    hmac(m.ctx, prk, sizeof prk,
                         {{reinterpret_cast<const std::uint8_t*>(kInfo), sizeof kInfo - 1}, {&firstBlock, 1}}, out);
    OPENSSL_cleanse(prk, sizeof prk);
    return ok;
}

bool validKey(const std::uint8_t* key, std::int64_t keyLength) {
    return key && keyLength > 0;
}

bool validReserved(const void* reserved, std::int64_t reservedLength) {
    return reserved == nullptr && reservedLength == 0;
}

} // namespace

VELLORAN_EXPORT std::int64_t EncryptSize(std::int64_t plainLength, std::int64_t flags) {
    if (plainLength < 0 || plainLength > kMaxPlain || flags != 0)
        return kBadArgument;
    return plainLength + kOverhead;
}

VELLORAN_EXPORT std::int64_t Encrypt(const std::uint8_t* plain, std::int64_t plainLength, const std::uint8_t* key,
                                     std::int64_t keyLength, const void* reserved, std::int64_t reservedLength,
                                     std::uint8_t* out, std::int64_t capacity, std::int64_t flags) {
    if (!plain || plainLength <= 0 || plainLength > kMaxPlain || !validKey(key, keyLength) ||
        !validReserved(reserved, reservedLength) || !out || flags != 0)
        return kBadArgument;
    if (capacity < plainLength + kOverhead)
        return kTooSmall;

    std::uint8_t* salt = out + 1;
    std::uint8_t* nonce = salt + kSaltBytes;
    std::uint8_t* body = nonce + kNonceBytes;
    std::uint8_t* tag = body + plainLength;
    out[0] = kVersion;
    if (RAND_bytes(salt, kSaltBytes) != 1 || RAND_bytes(nonce, kNonceBytes) != 1)
        return kFailed;

    std::uint8_t aesKey[32];
    CipherCtx c;
    int len = 0;
    bool ok = c.ctx && deriveKey(key, keyLength, salt, aesKey) &&
              EVP_EncryptInit_ex(c.ctx, aes256Gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, aesKey, nonce) == 1 &&
              // The header is authenticated too, so the version byte and salt cannot be swapped.
              EVP_EncryptUpdate(c.ctx, nullptr, &len, out, static_cast<int>(1 + kSaltBytes)) == 1;
    std::int64_t done = 0;
    // EVP takes int lengths: feed long texts in pieces.
    while (ok && done < plainLength) {
        const int piece = static_cast<int>(std::min<std::int64_t>(plainLength - done, 1 << 30));
        ok = EVP_EncryptUpdate(c.ctx, body + done, &len, plain + done, piece) == 1;
        done += len;
    }
    ok = ok && EVP_EncryptFinal_ex(c.ctx, body + done, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
    OPENSSL_cleanse(aesKey, sizeof aesKey);
    if (!ok) {
        OPENSSL_cleanse(out, static_cast<size_t>(capacity));
        return kFailed;
    }
    return plainLength + kOverhead;
}

VELLORAN_EXPORT std::int64_t Decrypt(const std::uint8_t* cipher, std::int64_t cipherLength, const std::uint8_t* key,
                                     std::int64_t keyLength, const void* reserved, std::int64_t reservedLength,
                                     std::uint8_t* out, std::int64_t capacity) {
    if (!cipher || cipherLength <= 0 || !validKey(key, keyLength) || !validReserved(reserved, reservedLength) || !out)
        return kBadArgument;
    if (cipherLength <= kOverhead || cipher[0] != kVersion)
        return kFailed;
    const std::int64_t plainLength = cipherLength - kOverhead;
    if (capacity < plainLength)
        return kTooSmall;

    const std::uint8_t* salt = cipher + 1;
    const std::uint8_t* nonce = salt + kSaltBytes;
    const std::uint8_t* body = nonce + kNonceBytes;
    const std::uint8_t* tag = body + plainLength;

    std::uint8_t aesKey[32];
    CipherCtx c;
    int len = 0;
    bool ok = c.ctx && deriveKey(key, keyLength, salt, aesKey) &&
              EVP_DecryptInit_ex(c.ctx, aes256Gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, aesKey, nonce) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &len, cipher, static_cast<int>(1 + kSaltBytes)) == 1;
    std::int64_t done = 0;
    while (ok && done < plainLength) {
        const int piece = static_cast<int>(std::min<std::int64_t>(plainLength - done, 1 << 30));
        ok = EVP_DecryptUpdate(c.ctx, out + done, &len, body + done, piece) == 1;
        done += len;
    }
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<std::uint8_t*>(tag)) == 1 &&
         EVP_DecryptFinal_ex(c.ctx, out + done, &len) == 1;
    OPENSSL_cleanse(aesKey, sizeof aesKey);
    if (!ok) {
        // Never hand out plain text that failed authentication.
        OPENSSL_cleanse(out, static_cast<size_t>(plainLength));
        return kFailed;
    }
    return plainLength;
}

VELLORAN_EXPORT std::int64_t GenerateKey(std::uint8_t* out, std::int64_t length) {
    if (!out || length <= 0 || length > (1 << 20))
        return kBadArgument;
    return RAND_bytes(out, static_cast<int>(length)) == 1 ? 0 : kFailed;
}

static_assert(std::is_same_v<decltype(&Encrypt), VelloranEncryptFn>);
static_assert(std::is_same_v<decltype(&EncryptSize), VelloranEncryptSizeFn>);
static_assert(std::is_same_v<decltype(&Decrypt), VelloranDecryptFn>);
static_assert(std::is_same_v<decltype(&GenerateKey), VelloranGenerateKeyFn>);
