#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "autofill/support/Json.h"

namespace keelfill {

// One server certificate the user chose to trust in the containing application, for one host and port, until
// expiresAt (seconds since 1970). An entry without host, port or fingerprint never matches; one without expiresAt
// counts as expired.
struct TrustedCertificate {
    std::optional<std::string> host; // compared without regard to case
    std::optional<std::int64_t> port;
    std::optional<std::string> fingerprint; // SHA-256 of the DER bytes, 64 hexadecimal digits, either case
    std::optional<std::int64_t> expiresAt;
};

KEELFILL_JSON_FIELDS(TrustedCertificate, host, port, fingerprint, expiresAt)

// The whole of "trusted-certificates.wksp". A value of the wrong type anywhere makes the file unreadable.
struct TrustedCertificates {
    std::optional<std::vector<TrustedCertificate>> certificates; // absent counts as empty
};

KEELFILL_JSON_FIELDS(TrustedCertificates, certificates)

} // namespace keelfill
