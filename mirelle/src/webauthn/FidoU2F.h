#pragma once

// The statement of the "fido-u2f" attestation format.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::webauthn {

struct FidoU2F {
    std::vector<std::uint8_t> sig;
    std::optional<cbor::Value> x5c;

    // A map of "sig", "x5c" (when present).
    cbor::Value to_value() const;
    static std::expected<FidoU2F, cbor::Error> from_value(const cbor::Value& value);

    friend bool operator==(const FidoU2F&, const FidoU2F&) = default;
};

} // namespace mirelle::webauthn
