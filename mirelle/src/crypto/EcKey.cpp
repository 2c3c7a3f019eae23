/*
 * Holds P-256 and P-384 private keys as a fixed-length big-endian scalar and does ECDSA with them
 * through OpenSSL's number and point calls. Each operation first asks constants() for the curve's
 * group, order and Montgomery context, which are built once, and a curve whose set-up failed is
 * reported as unavailable. Secret numbers are rebuilt in OpenSSL secure memory, flagged
 * constant-time, each time they are needed. PKCS#8 and SPKI encoding go through a temporary EVP
 * key assembled from the scalar and its recomputed public point. Signing draws deterministic
 * nonces from Rfc6979Nonce and returns a DER signature.
 */
#include "crypto/EcKey.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include "crypto/KeyEncoding.h"
#include "crypto/OpenSsl.h"
#include "crypto/Random.h"
#include "crypto/Rfc6979.h"

namespace mirelle::crypto {

namespace {

// What each curve needs for every signature, built once per process and only read afterwards.
struct CurveConstants {
    EC_GROUP* group = nullptr;
    // Borrowed from group, so it lives exactly as long as group.
    const BIGNUM* order = nullptr;
    BIGNUM* orderMinusTwo = nullptr; // the exponent of k^-1 = k^(n-2) mod n
    // The Montgomery context for the order, shared by the inverse and the multiplications in
    // signDigest.
    BN_MONT_CTX* orderMont = nullptr;
    const char* groupName = nullptr;
    // True only when every step of makeConstants succeeded; constants() returns null otherwise.
    bool ready = false;
};

CurveConstants makeConstants(int nid, const char* groupName) {
    CurveConstants c;
    c.groupName = groupName;
    c.group = EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, nid);
    if (!c.group)
        return c;
    c.order = EC_GROUP_get0_order(c.group);
    c.orderMinusTwo = BN_dup(c.order);
    BnCtxPtr ctx(BN_CTX_new());
    c.orderMont = BN_MONT_CTX_new();
    // n - 2 is made by subtracting 2 from a copy of the order. A null group returns earlier with
    // ready still false.
    c.ready = c.order && c.orderMinusTwo && ctx && c.orderMont && BN_sub_word(c.orderMinusTwo, 2) == 1 &&
              BN_MONT_CTX_set(c.orderMont, c.order, ctx.get()) == 1;
    return c;
}

const CurveConstants* constants(Curve curve) {
    // Function-local statics, so each curve is set up on first use, once per process, and never
    // freed.
    static const CurveConstants p256 = makeConstants(NID_X9_62_prime256v1, "prime256v1");
    static const CurveConstants p384 = makeConstants(NID_secp384r1, "secp384r1");
    const CurveConstants& c = curve == Curve::P256 ? p256 : p384;
    return c.ready ? &c : nullptr;
}

// Reads the bytes as a big-endian number into secure memory and sets BN_FLG_CONSTTIME, which
// OpenSSL routines that check the flag answer with their constant-time paths.
Result<BnPtr> secretNumber(std::span<const std::uint8_t> bytes) {
    BnPtr n(BN_secure_new());
    if (!n || !BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), n.get()))
        return fail(takeOpenSslError("number conversion failed"));
    BN_set_flags(n.get(), BN_FLG_CONSTTIME);
    return n;
}

// An EVP key holding the scalar and its public point, for the encoders.
Result<PkeyPtr> toEvpKey(const EcPrivateKey& key) {
    const CurveConstants* c = constants(key.curve());
    if (!c)
        return fail(takeOpenSslError("curve is not available"));
    // The public point is recomputed from the scalar and laid out as 0x04, x, y: the uncompressed
    // SEC1 form, with each coordinate padded to the curve size.
    auto pub = key.publicKey();
    if (!pub)
        return std::unexpected(pub.error());
    std::vector<std::uint8_t> point;
    point.reserve(1 + pub->x.size() + pub->y.size());
    point.push_back(0x04);
    point.insert(point.end(), pub->x.begin(), pub->x.end());
    point.insert(point.end(), pub->y.begin(), pub->y.end());
    auto d = secretNumber(key.scalar());
    if (!d)
        return std::unexpected(d.error());

    OpenSslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, c->groupName, 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d->get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
        return fail(takeOpenSslError("key assembly failed"));
    // The private number goes into secure memory (d is a secure number), which is wiped when freed.
    OpenSslPtr<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    // The key is built as a full key pair so that both the PKCS#8 and the SPKI encoders can take
    // it.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return fail(takeOpenSslError("key assembly failed"));
    return PkeyPtr(raw);
}

} // namespace

std::size_t curveSize(Curve curve) noexcept {
    return curve == Curve::P256 ? 32 : 48;
}
Hash curveHash(Curve curve) noexcept {
    return curve == Curve::P256 ? Hash::Sha256 : Hash::Sha384;
}

Result<EcPrivateKey> EcPrivateKey::generate(Curve curve) {
    const CurveConstants* c = constants(curve);
    if (!c)
        return fail(takeOpenSslError("curve is not available"));
    // Draws curveSize bytes and lets fromScalar refuse zero and values at or above the order. The
    // same buffer is overwritten on each attempt, and fromScalar keeps its own copy.
    SecureBytes scalar(curveSize(curve));
    // Both orders lie just below 2^(8 * size), so a draw is out of range with a chance of about 2^-32.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (!osRandomBytes(scalar))
            return fail("the operating system's random source failed");
        auto key = fromScalar(curve, scalar);
        if (key)
            return key;
    }
    // Reached only after 64 refused draws.
    return fail("no usable random scalar");
}

Result<EcPrivateKey> EcPrivateKey::fromScalar(Curve curve, std::span<const std::uint8_t> scalar) {
    const std::size_t size = curveSize(curve);
    // Scalars from 24 bytes up to the curve size are accepted and left-padded with zeros, so a
    // 31-byte P-256 scalar gains one leading zero byte; the stored form is exactly curveSize
    // bytes.
    if (scalar.size() > size || scalar.size() < 24)
        return fail("raw scalar has the wrong length");
    const CurveConstants* c = constants(curve);
    if (!c)
        return fail(takeOpenSslError("curve is not available"));
    SecureBytes padded(size - scalar.size(), 0);
    padded.insert(padded.end(), scalar.begin(), scalar.end());
    auto d = secretNumber(padded);
    if (!d)
        return std::unexpected(d.error());
    // Keeps every stored scalar within 1..n-1, the range the public-point and signing code work
    // on.
    if (BN_is_zero(d->get()) || BN_cmp(d->get(), c->order) >= 0)
        return fail("raw scalar is out of range");
    return EcPrivateKey(curve, std::move(padded));
}

Result<EcPrivateKey> EcPrivateKey::fromPkcs8(Curve curve, std::span<const std::uint8_t> der) {
    const CurveConstants* c = constants(curve);
    if (!c)
        return fail(takeOpenSslError("curve is not available"));
    auto key = decodePrivateKey(der, PrivateKeyForm::Pkcs8, "EC");
    if (!key)
        return std::unexpected(key.error());
    char name[64] = {};
    std::size_t nameLen = 0;
    // The group name must equal the requested curve's OpenSSL name, so a P-384 key handed in as
    // P-256 is refused.
    if (EVP_PKEY_get_utf8_string_param(key->get(), OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &nameLen) != 1 ||
        std::string_view(name, nameLen) != c->groupName)
        return fail(takeOpenSslError("PKCS#8 key is on another curve"));
    BIGNUM* rawD = nullptr;
    if (EVP_PKEY_get_bn_param(key->get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawD) != 1)
        return fail(takeOpenSslError("PKCS#8 key holds no private scalar"));
    // Owning the number from here on frees it on every return path below.
    BnPtr d(rawD);
    SecureBytes scalar(curveSize(curve));
    // BN_bn2binpad fails when the number needs more than curveSize bytes; fromScalar then applies
    // the usual length and range rules.
    if (BN_bn2binpad(d.get(), scalar.data(), static_cast<int>(scalar.size())) < 0)
        return fail("PKCS#8 key scalar is out of range");
    return fromScalar(curve, scalar);
}

Result<EcPublicKey> EcPrivateKey::publicKey() const {
    const CurveConstants* c = constants(curve_);
    if (!c)
        return fail(takeOpenSslError("curve is not available"));
    auto d = secretNumber(scalar_);
    if (!d)
        return std::unexpected(d.error());
    BnCtxPtr ctx(BN_CTX_secure_new());
    EcPointPtr point(EC_POINT_new(c->group));
    BnPtr x(BN_new()), y(BN_new());
    // Q = dG, with the secret scalar as the only multiplier.
    if (!ctx || !point || !x || !y || EC_POINT_mul(c->group, point.get(), d->get(), nullptr, nullptr, ctx.get()) != 1)
        return fail(takeOpenSslError("point multiplication failed"));
    if (EC_POINT_is_at_infinity(c->group, point.get()) == 1)
        return fail("public point is at infinity");
    if (EC_POINT_get_affine_coordinates(c->group, point.get(), x.get(), y.get(), ctx.get()) != 1)
        return fail(takeOpenSslError("public point has no affine coordinates"));
    // Both coordinates are written big-endian and left-padded to the curve size.
    EcPublicKey pub{std::vector<std::uint8_t>(curveSize(curve_)), std::vector<std::uint8_t>(curveSize(curve_))};
    if (BN_bn2binpad(x.get(), pub.x.data(), static_cast<int>(pub.x.size())) < 0 ||
        BN_bn2binpad(y.get(), pub.y.data(), static_cast<int>(pub.y.size())) < 0)
        return fail("public point does not fit the curve size");
    return pub;
}

Result<SecureBytes> EcPrivateKey::toPkcs8() const {
    // A fresh EVP key is assembled on each call; nothing is cached between encodings.
    auto key = toEvpKey(*this);
    if (!key)
        return std::unexpected(key.error());
    return encodePrivateKey(key->get(), PrivateKeyForm::Pkcs8);
}

Result<std::vector<std::uint8_t>> EcPrivateKey::toSpki() const {
    auto key = toEvpKey(*this);
    if (!key)
        return std::unexpected(key.error());
    return encodeSubjectPublicKeyInfo(key->get());
}

Result<std::vector<std::uint8_t>> EcPrivateKey::sign(std::span<const std::uint8_t> message) const {
    // P-256 hashes with SHA-256 and P-384 with SHA-384, so the digest length always matches what
    // signDigest checks.
    return signDigest(digest(curveHash(curve_), message));
}

Result<std::vector<std::uint8_t>> EcPrivateKey::signDigest(std::span<const std::uint8_t> messageDigest) const {
    const CurveConstants* c = constants(curve_);
    if (!c)
        return fail(takeOpenSslError("curve is not available"));
    // Requires 32 bytes for P-256 and 48 for P-384. The digest is taken as the integer e and
    // reduced mod n below.
    if (messageDigest.size() != digestSize(curveHash(curve_)))
        return fail("digest has the wrong length for the curve");
    // The nonce source is seeded from the order, the scalar, the digest and the curve's hash. Each
    // next() call gives another candidate for when one yields r or s of zero.
    auto nonce = Rfc6979Nonce::create(c->order, scalar_, messageDigest, curveHash(curve_));
    if (!nonce)
        return std::unexpected(nonce.error());

    BnCtxPtr ctx(BN_CTX_secure_new());
    auto d = secretNumber(scalar_);
    if (!d)
        return std::unexpected(d.error());
    // e is public, so it is an ordinary number. After reduction mod n it lies below n, which
    // BN_mod_add_quick needs later.
    BnPtr e(BN_bin2bn(messageDigest.data(), static_cast<int>(messageDigest.size()), nullptr));
    EcPointPtr point(EC_POINT_new(c->group));
    BnPtr x(BN_new()), kinv(BN_secure_new());
    if (!ctx || !e || !point || !x || !kinv || BN_nnmod(e.get(), e.get(), c->order, ctx.get()) != 1)
        return fail(takeOpenSslError("signature set-up failed"));
    BN_set_flags(kinv.get(), BN_FLG_CONSTTIME);

    // At most 16 candidates are tried; r = 0 or s = 0 moves on to the next one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto k = nonce->next();
        if (!k)
            return std::unexpected(k.error());
        // R = kG; r = R.x mod n. With only the generator, OpenSSL multiplies in constant time.
        BnPtr r(BN_new()), s(BN_secure_new());
        if (!r || !s || EC_POINT_mul(c->group, point.get(), k->get(), nullptr, nullptr, ctx.get()) != 1 ||
            EC_POINT_get_affine_coordinates(c->group, point.get(), x.get(), nullptr, ctx.get()) != 1 ||
            BN_nnmod(r.get(), x.get(), c->order, ctx.get()) != 1)
            return fail(takeOpenSslError("signature computation failed"));
        if (BN_is_zero(r.get()))
            continue;
        // k^-1 by Fermat (k^(n-2) mod n) in constant time; then s = k^-1 (e + r d) mod n in Montgomery form.
        BN_set_flags(s.get(), BN_FLG_CONSTTIME);
        // Values step by step, with R the Montgomery radix: to_montgomery(r) gives rR, times d
        // gives rd, plus e gives e + rd (both below n), to_montgomery gives (e + rd)R, times kinv
        // gives (e + rd)k^-1 mod n. The result is in plain form, with no conversion back.
        if (BN_mod_exp_mont_consttime(kinv.get(), k->get(), c->orderMinusTwo, c->order, ctx.get(), c->orderMont) != 1 ||
            BN_to_montgomery(s.get(), r.get(), c->orderMont, ctx.get()) != 1 ||
            BN_mod_mul_montgomery(s.get(), s.get(), d->get(), c->orderMont, ctx.get()) != 1 ||
            BN_mod_add_quick(s.get(), s.get(), e.get(), c->order) != 1 ||
            BN_to_montgomery(s.get(), s.get(), c->orderMont, ctx.get()) != 1 ||
            BN_mod_mul_montgomery(s.get(), s.get(), kinv.get(), c->orderMont, ctx.get()) != 1)
            return fail(takeOpenSslError("signature computation failed"));
        if (BN_is_zero(s.get()))
            continue;

        EcdsaSigPtr sig(ECDSA_SIG_new());
        // ECDSA_SIG_set0 takes ownership of r and s on success, so the smart pointers give them up
        // to avoid a double free; on failure they still own and free them.
        if (!sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1)
            return fail(takeOpenSslError("signature encoding failed"));
        (void)r.release();
        (void)s.release();
        unsigned char* der = nullptr;
        // i2d_ECDSA_SIG allocates the DER SEQUENCE of r and s, which is copied into a vector
        // before the OpenSSL buffer is freed.
        const int len = i2d_ECDSA_SIG(sig.get(), &der);
        if (len <= 0 || !der)
            return fail(takeOpenSslError("signature encoding failed"));
        std::vector<std::uint8_t> out(der, der + len);
        OPENSSL_free(der);
        return out;
    }
    return fail("no usable nonce");
}

bool isPointOnCurve(Curve curve, std::span<const std::uint8_t> point) {
    // Decoding into the group built once is far cheaper than building an EVP key for the check.
    const CurveConstants* c = constants(curve);
    // Empty input is refused before any decoding, and an unavailable curve also gives false.
    if (!c || point.empty())
        return false;
    OpenSslPtr<EC_POINT, EC_POINT_free> p(EC_POINT_new(c->group));
    // The bytes must decode as a point that EC_POINT_oct2point accepts for this group, and that
    // point must not be at infinity.
    const bool on = p && EC_POINT_oct2point(c->group, p.get(), point.data(), point.size(), nullptr) == 1 &&
                    EC_POINT_is_at_infinity(c->group, p.get()) == 0;
    // A failed check is reported only through false; the error that takeOpenSslError builds here
    // is discarded.
    if (!on)
        takeOpenSslError("");
    return on;
}

} // namespace mirelle::crypto
