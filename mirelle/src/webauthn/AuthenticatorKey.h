#pragma once

// A passkey's key pair as the authenticator handles it, whatever its algorithm: made new, loaded from a private-key
// record in the forms each algorithm accepts, written back as record material or PKCS#8, shown as
// SubjectPublicKeyInfo and as a COSE key, and used to sign.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "crypto/EcKey.h"
#include "crypto/Ed25519Key.h"
#include "crypto/RsaKey.h"
#include "mirelle/util/SecureBytes.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "webauthn/PrivateKeyResponse.h"
#include "webauthn/WebauthnCredentialRequestError.h"

namespace mirelle::webauthn {

class AuthenticatorKey {
public:
    template <class T> using Result = std::expected<T, WebauthnCredentialRequestError>;

    // ES384: P-384; ES256: P-256; Ed25519: a random seed; RSA: 2048 bits, exponent 65537. Other algorithms are
    // AlgorithmNotSupported; a failed generation is CouldNotGenerateKey.
    static Result<AuthenticatorKey> generate(CoseAlgorithmIdentifier alg);
    // Loads the record's key by its key_alg, trying the forms the algorithm accepts in order:
    //  Ed25519: a 32-byte seed, else PKCS#8 (both failing: Ed25519PKCS8Error with the PKCS#8 error);
    //  ES256, ES384: PKCS#8, else a raw scalar (both failing: Ed25519Error with the raw-scalar error);
    //  RSA: PKCS#1, else PKCS#8 (both failing: Ed25519PKCS8Error with the PKCS#8 error);
    //  anything else: AlgorithmNotSupported.
    static Result<AuthenticatorKey> load(const PrivateKeyResponse& record);

    CoseAlgorithmIdentifier algorithm() const noexcept;

    // What the private-key record holds: the scalar (ES256, ES384), the seed (Ed25519), or PKCS#1 DER (RSA; a
    // failure to write it is RsaError).
    Result<SecureBytes> material() const;
    // DER PKCS#8 (failure: Ed25519PKCS8Error).
    Result<SecureBytes> toPkcs8() const;
    // DER SubjectPublicKeyInfo (failure: Ed25519SPKIError).
    Result<std::vector<std::uint8_t>> toSpki() const;
    // The COSE key of the attested credential data (failure, such as a point at infinity: CouldNotGenerateKey).
    Result<CredentialPublicKey> credentialPublicKey() const;
    // ES256: ECDSA P-256 over SHA-256, RFC 6979 nonce, DER; ES384 likewise with P-384 and SHA-384; Ed25519: pure
    // Ed25519; RSA: PKCS#1 v1.5 with SHA-256. A failure of the signature facility (an RSA modulus too short for
    // the encoded digest) is Ed25519Error.
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> message) const;

private:
    using Key = std::variant<crypto::EcPrivateKey, crypto::Ed25519PrivateKey, crypto::RsaPrivateKey>;
    explicit AuthenticatorKey(Key key) : key_(std::move(key)) {}

    Key key_;
};

} // namespace mirelle::webauthn
