#pragma once

// The statement of the "tpm" attestation format. certInfo and pubArea stay undecoded here; the relying-party
// checks decode them.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::webauthn {

struct TPM {
    cbor::Value ver;      // required but untyped ("2.0" by convention; null is a value here)
    std::int64_t alg = 0; // COSE number of sig
    std::vector<std::uint8_t> sig;
    std::optional<cbor::Value> x5c;
    std::vector<std::uint8_t> certInfo; // TPMS_ATTEST
    std::vector<std::uint8_t> pubArea;  // TPMT_PUBLIC

    // A map of "alg", "sig", "ver", "x5c" (when present), "pubArea", "certInfo".
    cbor::Value to_value() const;
    static std::expected<TPM, cbor::Error> from_value(const cbor::Value& value);

    friend bool operator==(const TPM&, const TPM&) = default;
};

} // namespace mirelle::webauthn
