/*
 * Holds one authenticator private key (EC on P-256 or P-384, Ed25519 or RSA) in a variant and ties
 * it to COSE algorithm identifiers. generate and load create it from an algorithm or from stored
 * bytes. The other methods use std::visit over the variant to report the algorithm, export key
 * material, build the COSE public key or sign. Crypto failures are wrapped by facility into a
 * request error that carries a kind.
 */
#include "webauthn/AuthenticatorKey.h"

namespace mirelle::webauthn {

namespace {

using Kind = WebauthnCredentialRequestError::Kind;

WebauthnCredentialRequestError facility(Kind kind, crypto::Failure failure) {
    return WebauthnCredentialRequestError::keyFacility(kind, std::move(failure));
}

// Merges the lambdas into one visitor, so each key type gets its own branch.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

// Any algorithm other than ES384 maps to P-256; the callers here pass only ES256 or ES384.
crypto::Curve curveOf(CoseAlgorithmIdentifier alg) {
    return alg == CoseAlgorithmIdentifier::ES384 ? crypto::Curve::P384 : crypto::Curve::P256;
}

} // namespace

auto AuthenticatorKey::generate(CoseAlgorithmIdentifier alg) -> Result<AuthenticatorKey> {
    // Any generation failure collapses into this one error, and the crypto detail is not kept.
    const WebauthnCredentialRequestError couldNot(Kind::CouldNotGenerateKey);
    switch (alg) {
    case CoseAlgorithmIdentifier::ES256:
    case CoseAlgorithmIdentifier::ES384: {
        auto key = crypto::EcPrivateKey::generate(curveOf(alg));
        if (!key)
            return std::unexpected(couldNot);
        return AuthenticatorKey(std::move(*key));
    }
    case CoseAlgorithmIdentifier::Ed25519: {
        auto key = crypto::Ed25519PrivateKey::generate();
        if (!key)
            return std::unexpected(couldNot);
        return AuthenticatorKey(std::move(*key));
    }
    case CoseAlgorithmIdentifier::RSA: {
        auto key = crypto::RsaPrivateKey::generate(2048);
        if (!key)
            return std::unexpected(couldNot);
        return AuthenticatorKey(std::move(*key));
    }
    default:
        // Every identifier outside the four cases above lands here.
        return std::unexpected(WebauthnCredentialRequestError(Kind::AlgorithmNotSupported));
    }
}

// Each algorithm accepts two encodings, tried in a fixed order. The first that parses wins, and
// only the second attempt's failure is reported. Ed25519 tries a raw seed, then PKCS#8. EC tries
// PKCS#8, then a raw scalar on the curve taken from the algorithm. RSA tries PKCS#1, then PKCS#8.
auto AuthenticatorKey::load(const PrivateKeyResponse& record) -> Result<AuthenticatorKey> {
    const SecureBytes& bytes = record.private_key;
    switch (record.key_alg) {
    case CoseAlgorithmIdentifier::Ed25519: {
        if (auto seed = crypto::Ed25519PrivateKey::fromSeed(bytes))
            return AuthenticatorKey(std::move(*seed));
        auto pkcs8 = crypto::Ed25519PrivateKey::fromPkcs8(bytes);
        if (!pkcs8)
            return std::unexpected(facility(Kind::Ed25519PKCS8Error, std::move(pkcs8.error())));
        return AuthenticatorKey(std::move(*pkcs8));
    }
    case CoseAlgorithmIdentifier::ES256:
    case CoseAlgorithmIdentifier::ES384: {
        const crypto::Curve curve = curveOf(record.key_alg);
        if (auto pkcs8 = crypto::EcPrivateKey::fromPkcs8(curve, bytes))
            return AuthenticatorKey(std::move(*pkcs8));
        auto raw = crypto::EcPrivateKey::fromScalar(curve, bytes);
        if (!raw)
            return std::unexpected(facility(Kind::Ed25519Error, std::move(raw.error())));
        return AuthenticatorKey(std::move(*raw));
    }
    case CoseAlgorithmIdentifier::RSA: {
        if (auto pkcs1 = crypto::RsaPrivateKey::fromPkcs1(bytes))
            return AuthenticatorKey(std::move(*pkcs1));
        auto pkcs8 = crypto::RsaPrivateKey::fromPkcs8(bytes);
        if (!pkcs8)
            return std::unexpected(facility(Kind::Ed25519PKCS8Error, std::move(pkcs8.error())));
        return AuthenticatorKey(std::move(*pkcs8));
    }
    default:
        return std::unexpected(WebauthnCredentialRequestError(Kind::AlgorithmNotSupported));
    }
}

// The inverse of curveOf: a P-384 key reports ES384 and any other EC key reports ES256, so a key
// from generate(ES384) reports ES384.
CoseAlgorithmIdentifier AuthenticatorKey::algorithm() const noexcept {
    return std::visit(Overloaded{
                          [](const crypto::EcPrivateKey& k) {
                              return k.curve() == crypto::Curve::P384 ? CoseAlgorithmIdentifier::ES384
                                                                      : CoseAlgorithmIdentifier::ES256;
                          },
                          [](const crypto::Ed25519PrivateKey&) { return CoseAlgorithmIdentifier::Ed25519; },
                          [](const crypto::RsaPrivateKey&) { return CoseAlgorithmIdentifier::RSA; },
                      },
                      key_);
}

// Exports a form that load tries for each type: the EC scalar, the Ed25519 seed or RSA PKCS#1 DER,
// so the result together with algorithm() reads back through load.
auto AuthenticatorKey::material() const -> Result<SecureBytes> {
    return std::visit(Overloaded{
                          [](const crypto::EcPrivateKey& k) -> Result<SecureBytes> { return k.scalar(); },
                          [](const crypto::Ed25519PrivateKey& k) -> Result<SecureBytes> { return k.seed(); },
                          [](const crypto::RsaPrivateKey& k) -> Result<SecureBytes> {
                              auto der = k.toPkcs1();
                              if (!der)
                                  return std::unexpected(facility(Kind::RsaError, std::move(der.error())));
                              return std::move(*der);
                          },
                      },
                      key_);
}

auto AuthenticatorKey::toPkcs8() const -> Result<SecureBytes> {
    // std::visit needs every key type's toPkcs8 to return the same type for this generic lambda to
    // compile.
    auto der = std::visit([](const auto& k) { return k.toPkcs8(); }, key_);
    if (!der)
        return std::unexpected(facility(Kind::Ed25519PKCS8Error, std::move(der.error())));
    return std::move(*der);
}

auto AuthenticatorKey::toSpki() const -> Result<std::vector<std::uint8_t>> {
    auto der = std::visit([](const auto& k) { return k.toSpki(); }, key_);
    if (!der)
        return std::unexpected(facility(Kind::Ed25519SPKIError, std::move(der.error())));
    return std::move(*der);
}

auto AuthenticatorKey::credentialPublicKey() const -> Result<CredentialPublicKey> {
    const WebauthnCredentialRequestError couldNot(Kind::CouldNotGenerateKey);
    // Computed once from algorithm() and shared by the three branches, so alg always agrees with
    // the key's curve or type.
    const auto alg = static_cast<std::int64_t>(coseAlgorithmNumber(algorithm()));
    return std::visit(
        Overloaded{
            [&](const crypto::EcPrivateKey& k) -> Result<CredentialPublicKey> {
                auto pub = k.publicKey();
                // A failed public-key derivation reports CouldNotGenerateKey, the same error
                // generation uses.
                if (!pub)
                    return std::unexpected(couldNot);
                // The COSE curve comes from the key itself: P-384 gives kCurveP384, and any other
                // curve gives kCurveP256.
                const std::int64_t curve = k.curve() == crypto::Curve::P384 ? cose::kCurveP384 : cose::kCurveP256;
                return CredentialPublicKey{
                    cose::kKtyEc2, alg,
                    CoseKeyInfo::EC2{curve, Coordinates::Uncompressed{std::move(pub->x), std::move(pub->y)}}};
            },
            [&](const crypto::Ed25519PrivateKey& k) -> Result<CredentialPublicKey> {
                auto pub = k.publicKey();
                if (!pub)
                    return std::unexpected(couldNot);
                // The key is an x-only point; y carries the prefix a compressed point would have.
                const auto prefix = static_cast<std::uint8_t>(0x02 + ((*pub)[31] & 1));
                return CredentialPublicKey{
                    cose::kKtyOkp, alg,
                    CoseKeyInfo::OKP{
                        cose::kCurveEd25519,
                        Coordinates::Compressed{std::vector<std::uint8_t>(pub->begin(), pub->end()), prefix}}};
            },
            [&](const crypto::RsaPrivateKey& k) -> Result<CredentialPublicKey> {
                auto pub = k.publicKey();
                if (!pub)
                    return std::unexpected(couldNot);
                return CredentialPublicKey{cose::kKtyRsa, alg, CoseKeyInfo::Rsa{std::move(pub->n), std::move(pub->e)}};
            },
        },
        key_);
}

auto AuthenticatorKey::sign(std::span<const std::uint8_t> message) const -> Result<std::vector<std::uint8_t>> {
    // Each key type signs with its own sign method; a failure is wrapped under one kind whatever
    // the key type.
    auto sig = std::visit([&](const auto& k) { return k.sign(message); }, key_);
    if (!sig)
        return std::unexpected(facility(Kind::Ed25519Error, std::move(sig.error())));
    return std::move(*sig);
}

} // namespace mirelle::webauthn
