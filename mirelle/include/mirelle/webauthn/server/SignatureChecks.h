#pragma once

// The signature checks both relying-party verifiers use: a signature made with a credential public key, and one made
// with the key of an attestation certificate.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mirelle/Export.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/x509/Certificate.h"

namespace mirelle::webauthn::server {

// By the key's algorithm: RS256 (RSA key), ES256 (EC2 on P-256), ES384 (EC2 on P-384), EdDSA (OKP on Ed25519,
// strict). A key that does not fit its algorithm, or any other algorithm, is "Unsupported algorithm"; a bad key,
// signature form or signature is "Invalid public key or signature".
MIRELLE_API std::expected<void, Error> verify_assertion_signature(const CredentialPublicKey& key,
                                                                  std::span<const std::uint8_t> message,
                                                                  std::span<const std::uint8_t> signature);

// With the public key of a DER certificate: RS256, ES256 or ES384. A certificate that does not parse, or whose key
// does not fit, is a CertificateError; a signature that fails is AttestationSignature; another algorithm is
// "Unsupported attestation algorithm " and its COSE number.
MIRELLE_API std::expected<void, Error> verify_attestation_signature(std::span<const std::uint8_t> certificate,
                                                                    CoseAlgorithmIdentifier algorithm,
                                                                    std::span<const std::uint8_t> message,
                                                                    std::span<const std::uint8_t> signature);
// The same with a certificate already parsed, for callers that go on to read it.
MIRELLE_API std::expected<void, Error> verify_attestation_signature(const x509::Certificate& certificate,
                                                                    CoseAlgorithmIdentifier algorithm,
                                                                    std::span<const std::uint8_t> message,
                                                                    std::span<const std::uint8_t> signature);

// 16 bytes as lower-case hyphenated UUID text (8-4-4-4-12), in the order given; nothing for another length.
MIRELLE_API std::optional<std::string> guid_bytes_to_string(std::span<const std::uint8_t> bytes);

} // namespace mirelle::webauthn::server
