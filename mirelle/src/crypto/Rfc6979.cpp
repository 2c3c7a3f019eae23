/*
 * Deterministic ECDSA nonces as an HMAC-DRBG. create duplicates a per-hash HMAC context, turns the
 * message hash into bits2octets, and runs the two seeding rounds that set K and V. next then draws
 * candidates. The first call uses that state as it is; each later call first steps K and V once. A
 * candidate is bits2int of enough V blocks and is accepted only when 1 <= k < q. The object keeps
 * only a pointer to the order, so the order must outlive it.
 */
#include "crypto/Rfc6979.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

namespace mirelle::crypto {

namespace {

// One HMAC context per hash with its digest already set; every nonce starts from a duplicate of it, which spares
// the digest look-up that setting the parameter costs each time.
const EVP_MAC_CTX* hmacTemplate(Hash hash) {
    // Function-local statics are set up once, and that setup is thread-safe in C++, so HMAC is
    // fetched a single time per process.
    static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // Any failure gives null, which create reports as HMAC not available.
    auto make = [](const char* digestName) -> EVP_MAC_CTX* {
        if (!hmac)
            return nullptr;
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
        if (!ctx)
            return nullptr;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName), 0),
            OSSL_PARAM_construct_end()};
        if (EVP_MAC_CTX_set_params(ctx, params) != 1) {
            EVP_MAC_CTX_free(ctx);
            return nullptr;
        }
        return ctx;
    };
    static EVP_MAC_CTX* const sha256Ctx = make("SHA2-256");
    static EVP_MAC_CTX* const sha384Ctx = make("SHA2-384");
    // Any hash other than Sha256 selects the SHA-384 context.
    return hash == Hash::Sha256 ? sha256Ctx : sha384Ctx;
}

// Single separator bytes, passed as one-byte spans into the HMAC input.
constexpr std::uint8_t kZero = 0x00;
constexpr std::uint8_t kOne = 0x01;

} // namespace

// Bit and byte lengths of q are cached: 256 and 32 for P-256, 384 and 48 for P-384.
Rfc6979Nonce::Rfc6979Nonce(const BIGNUM* order, Hash hash, MacCtxPtr mac)
    : order_(order), orderBits_(BN_num_bits(order)), orderBytes_(static_cast<std::size_t>(BN_num_bytes(order))),
      hash_(hash), mac_(std::move(mac)) {}

bool Rfc6979Nonce::hmac(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
                        std::span<std::uint8_t> out) {
    // Re-initialising with a key resets the context, and K changes between calls, so every HMAC
    // passes its key anew.
    if (EVP_MAC_init(mac_.get(), key.data(), key.size(), nullptr) != 1)
        return false;
    for (auto part : parts)
        if (!part.empty() && EVP_MAC_update(mac_.get(), part.data(), part.size()) != 1)
            return false;
    std::size_t len = 0;
    // The output must be exactly the size of out, so a short MAC counts as failure.
    return EVP_MAC_final(mac_.get(), out.data(), &len, out.size()) == 1 && len == out.size();
}

Result<BnPtr> Rfc6979Nonce::bitsToInt(std::span<const std::uint8_t> bits) const {
    BnPtr value(BN_secure_new());
    if (!value || !BN_bin2bn(bits.data(), static_cast<int>(bits.size()), value.get()))
        return fail(takeOpenSslError("number conversion failed"));
    // bits2int keeps the leftmost qlen bits. For example, a 48-byte SHA-384 hash against a 256-bit
    // order gives excess = 384 - 256 = 128, a shift right by 128. Equal lengths give no shift.
    const int excess = static_cast<int>(bits.size() * 8) - orderBits_;
    if (excess > 0 && BN_rshift(value.get(), value.get(), excess) != 1)
        return fail(takeOpenSslError("number conversion failed"));
    // The value may be the nonce itself, so later arithmetic on it is asked to run in constant
    // time.
    BN_set_flags(value.get(), BN_FLG_CONSTTIME);
    return value;
}

Result<Rfc6979Nonce> Rfc6979Nonce::create(const BIGNUM* order, std::span<const std::uint8_t> privateKey,
                                          std::span<const std::uint8_t> messageHash, Hash hash) {
    const EVP_MAC_CTX* tmpl = hmacTemplate(hash);
    // Each nonce gets its own copy, so keying it never touches the shared template and concurrent
    // signers do not share state.
    MacCtxPtr mac(tmpl ? EVP_MAC_CTX_dup(tmpl) : nullptr);
    if (!mac)
        return fail(takeOpenSslError("HMAC is not available"));
    Rfc6979Nonce nonce(order, hash, std::move(mac));
    // x must be rlen bytes, which is 32 for P-256, matching how the key's scalar is stored.
    if (privateKey.size() != nonce.orderBytes_)
        return fail("private key has the wrong length for the curve");

    // bits2octets(h1): bits2int, reduced once modulo q (the value is below 2q), written in rlen bytes.
    auto h = nonce.bitsToInt(messageHash);
    if (!h)
        return std::unexpected(h.error());
    if (BN_cmp(h->get(), order) >= 0 && BN_sub(h->get(), h->get(), order) != 1)
        return fail(takeOpenSslError("number conversion failed"));
    SecureBytes hashOctets(nonce.orderBytes_);
    // Left-padding to rlen keeps a small h at full width, so the HMAC input has a fixed layout.
    if (BN_bn2binpad(h->get(), hashOctets.data(), static_cast<int>(hashOctets.size())) < 0)
        return fail("number conversion failed");

    const std::size_t hlen = digestSize(hash);
    // Initial V is hlen bytes of 0x01 and K is hlen zero bytes.
    nonce.v_.assign(hlen, 0x01);
    nonce.k_.assign(hlen, 0x00);
    // Each HMAC writes into scratch, which is then swapped in, so K and V are replaced without
    // further allocation.
    SecureBytes scratch(hlen);
    // K = HMAC_K(V || 0x00 || x || h1); V = HMAC_K(V); K = HMAC_K(V || 0x01 || x || h1); V = HMAC_K(V)
    for (const std::uint8_t* separator : {&kZero, &kOne}) {
        // The two rounds differ only in the separator byte.
        if (!nonce.hmac(nonce.k_, {nonce.v_, {separator, 1}, privateKey, hashOctets}, scratch))
            return fail(takeOpenSslError("HMAC failed"));
        nonce.k_.swap(scratch);
        if (!nonce.hmac(nonce.k_, {nonce.v_}, scratch))
            return fail(takeOpenSslError("HMAC failed"));
        nonce.v_.swap(scratch);
    }
    return nonce;
}

Result<BnPtr> Rfc6979Nonce::next() {
    const std::size_t hlen = digestSize(hash_);
    SecureBytes scratch(hlen);
    for (;;) {
        // The first call skips this step, so the first candidate comes straight from the seeded
        // state, and a later call always moves the generator on.
        if (!first_) {
            // A candidate was out of range or unusable: K = HMAC_K(V || 0x00); V = HMAC_K(V).
            if (!hmac(k_, {v_, {&kZero, 1}}, scratch))
                return fail(takeOpenSslError("HMAC failed"));
            k_.swap(scratch);
            if (!hmac(k_, {v_}, scratch))
                return fail(takeOpenSslError("HMAC failed"));
            v_.swap(scratch);
        }
        first_ = false;

        SecureBytes t;
        t.reserve(orderBytes_ + hlen);
        // V blocks are concatenated until T holds at least qlen bits. With the curve's own hash
        // one block is enough, for example 32 bytes for 256 bits.
        while (t.size() * 8 < static_cast<std::size_t>(orderBits_)) {
            if (!hmac(k_, {v_}, scratch))
                return fail(takeOpenSslError("HMAC failed"));
            v_.swap(scratch);
            t.insert(t.end(), v_.begin(), v_.end());
        }
        auto k = bitsToInt(t);
        if (!k)
            return k;
        // A zero candidate or one at or above q is dropped. first_ is now false, so the next pass
        // steps K and V before drawing again.
        if (!BN_is_zero(k->get()) && BN_cmp(k->get(), order_) < 0)
            return k;
    }
}

} // namespace mirelle::crypto
