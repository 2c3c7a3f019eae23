#pragma once

// The statement of the "packed" attestation format.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::webauthn {

struct Packed {
    std::int64_t alg = 0;           // COSE number of the attestation signature, held as read
    std::vector<std::uint8_t> sig;  // the attestation signature
    std::optional<cbor::Value> x5c; // conventionally an array of DER certificates; kept as it came
    std::optional<cbor::Value> ecdaa_key_id;

    // A map of "alg", "sig", "x5c", "ecdaaKeyId" (absent optionals left out).
    cbor::Value to_value() const;
    static std::expected<Packed, cbor::Error> from_value(const cbor::Value& value);

    friend bool operator==(const Packed&, const Packed&) = default;
};

} // namespace mirelle::webauthn
