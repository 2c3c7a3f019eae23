#pragma once

// The statement of the "android-key" attestation format.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::webauthn {

struct AndroidKey {
    std::int64_t alg = 0;
    std::vector<std::uint8_t> sig;
    std::optional<cbor::Value> x5c;

    // A map of "alg", "sig", "x5c" (when present).
    cbor::Value to_value() const;
    static std::expected<AndroidKey, cbor::Error> from_value(const cbor::Value& value);

    friend bool operator==(const AndroidKey&, const AndroidKey&) = default;
};

} // namespace mirelle::webauthn
