#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "autofill/connectivity/ServerTrust.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The trust list that the containing application keeps in "global-autofill/trusted-certificates.wksp", sealed
// with the container key. Read afresh at every look-up, so a change applies to the next handshake.
namespace TrustedCertificateStore {

inline constexpr std::string_view fileName = "trusted-certificates.wksp";

// SHA-256 of the DER bytes as 64 upper-case hexadecimal digits.
std::string fingerprint(std::span<const std::uint8_t> der);

// Whether an unexpired entry of the list names this host (any case) and port and the leaf's fingerprint. Every
// failure (no chain, no key, no container, no file, an unreadable file, no entry) is a no.
bool trusts(ServerTrust& trust, std::string_view host, std::int64_t port);
// The same for a chain (DER, leaf first) at a given instant (seconds since 1970).
bool trusts(std::span<const Bytes> chain, std::string_view host, std::int64_t port, std::int64_t now);

} // namespace TrustedCertificateStore

} // namespace keelfill
