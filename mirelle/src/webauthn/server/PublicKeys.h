#pragma once

// The public keys behind the relying party's signature checks, as OpenSSL keys.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "crypto/OpenSsl.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"

namespace mirelle::webauthn::server {

// n and e unsigned big-endian; the modulus at most 8192 and at least 2048 bits, the exponent odd, 3 or more and
// below the modulus. Failures are texts.
std::expected<crypto::PkeyPtr, std::string> rsa_public_key(std::span<const std::uint8_t> n,
                                                           std::span<const std::uint8_t> e);
// A DER SubjectPublicKeyInfo of rsaEncryption with NULL parameters, then rsa_public_key.
std::expected<crypto::PkeyPtr, std::string> rsa_public_key_from_spki(std::span<const std::uint8_t> der);

// The checks an assertion makes of the credential key before it looks at a signature, with the same errors: the key
// fits its algorithm and is one a verifier can use. Registration runs them too, so that no key is accepted that
// every later assertion would refuse.
std::expected<void, Error> check_credential_public_key(const CredentialPublicKey& key);

// The credential key as an OpenSSL key (to compare it with a certificate's), or nothing when it is not one of the
// key kinds the verifiers check.
crypto::PkeyPtr credential_key_to_openssl(const CredentialPublicKey& key);

} // namespace mirelle::webauthn::server
