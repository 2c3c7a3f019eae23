#pragma once

// What the library's own checks use of the certificate reader besides its public part: certificates with bytes
// after them, object identifier texts, and the chain check for callers that have trust anchors.

#include <chrono>
#include <expected>
#include <span>
#include <string>

#include <openssl/x509.h>

#include "mirelle/x509/Certificate.h"

namespace mirelle::x509 {

// The dotted text of an object identifier ("2.5.29.17"); empty when it does not fit 127 characters.
std::string oidText(const ASN1_OBJECT* object);

// The public key OpenSSL decoded when it read the certificate, owned by the certificate; null when it could not
// decode it. Decoding a SubjectPublicKeyInfo costs more than the signature check it serves, so it is done once.
EVP_PKEY* certificatePublicKey(const Certificate& certificate) noexcept;

// The same checks on the certificate at the start of the bytes, with whatever follows it ignored.
std::expected<Certificate, std::string> parse_leading_certificate(std::span<const std::uint8_t> der);

// Checks that chain[0] is issued, through the certificates after it (in any order), by one of the trust anchors,
// every certificate being valid at the given time. An anchor need not be self-signed: an intermediate given as an
// anchor ends the chain there. Failure texts name OpenSSL's reason, e.g. "certificate has expired".
std::expected<void, std::string> verifyChain(std::span<const Certificate> chain, std::span<const Certificate> anchors,
                                             std::chrono::system_clock::time_point at);

} // namespace mirelle::x509
