#pragma once

// The signature checks both relying-party verifiers use: a signature made with a credential public key, one made
// with the key of an attestation certificate, and the RSA key forms behind them.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/OpenSsl.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/x509/Certificate.h"

namespace mirelle::webauthn::server {

// By the key's algorithm: RS256 (RSA key), ES256 (EC2 on P-256), ES384 (EC2 on P-384), EdDSA (OKP on Ed25519,
// strict). A key that does not fit its algorithm, or any other algorithm, is "Unsupported algorithm"; a bad key,
// signature form or signature is "Invalid public key or signature".
std::expected<void, Error> verify_assertion_signature(const CredentialPublicKey& key,
                                                      std::span<const std::uint8_t> message,
                                                      std::span<const std::uint8_t> signature);

// With the public key of a DER certificate: RS256, ES256 or ES384. A certificate that does not parse, or whose key
// does not fit, is a CertificateError; a signature that fails is AttestationSignature; another algorithm is
// "Unsupported attestation algorithm " and its COSE number.
std::expected<void, Error> verify_attestation_signature(std::span<const std::uint8_t> certificate,
                                                        CoseAlgorithmIdentifier algorithm,
                                                        std::span<const std::uint8_t> message,
                                                        std::span<const std::uint8_t> signature);
// The same with a certificate already parsed, for callers that go on to read it.
std::expected<void, Error> verify_attestation_signature(const x509::Certificate& certificate,
                                                        CoseAlgorithmIdentifier algorithm,
                                                        std::span<const std::uint8_t> message,
                                                        std::span<const std::uint8_t> signature);

// n and e unsigned big-endian; the modulus at most 8192 and at least 2048 bits, the exponent odd, 3 or more and
// below the modulus. Failures are texts.
std::expected<crypto::PkeyPtr, std::string> rsa_public_key(std::span<const std::uint8_t> n,
                                                           std::span<const std::uint8_t> e);
// A DER SubjectPublicKeyInfo of rsaEncryption with NULL parameters, then rsa_public_key.
std::expected<crypto::PkeyPtr, std::string> rsa_public_key_from_spki(std::span<const std::uint8_t> der);

// 16 bytes as lower-case hyphenated UUID text (8-4-4-4-12), in the order given; nothing for another length.
std::optional<std::string> guid_bytes_to_string(std::span<const std::uint8_t> bytes);

// The credential key as an OpenSSL key (to compare it with a certificate's), or nothing when it is not one of the
// key kinds the verifiers check.
crypto::PkeyPtr credential_key_to_openssl(const CredentialPublicKey& key);

} // namespace mirelle::webauthn::server
