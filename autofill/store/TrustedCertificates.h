#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "autofill/support/Json.h"

namespace keelfill {

// The model of "trusted-certificates.wksp": the server certificates the user chose to trust. Read by the
// server-trust check of the workspace connection; every member optional.
struct TrustedCertificate {
    std::optional<std::string> host;
    std::optional<std::int64_t> port;
    std::optional<std::string> fingerprint; // SHA-256 of the DER form, 64 hexadecimal digits
    std::optional<std::int64_t> expiresAt;  // end of the trust, seconds since 1970 UTC
};

KEELFILL_JSON_FIELDS(TrustedCertificate, host, port, fingerprint, expiresAt)

struct TrustedCertificates {
    std::optional<std::vector<TrustedCertificate>> certificates;
};

KEELFILL_JSON_FIELDS(TrustedCertificates, certificates)

} // namespace keelfill
