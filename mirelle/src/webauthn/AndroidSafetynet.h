#pragma once

// The statement of the "android-safetynet" attestation format.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::webauthn {

struct AndroidSafetynet {
    std::string ver;                    // version of the attestation service
    std::vector<std::uint8_t> response; // its signed response

    // A map of "ver", "response".
    cbor::Value to_value() const;
    static std::expected<AndroidSafetynet, cbor::Error> from_value(const cbor::Value& value);

    friend bool operator==(const AndroidSafetynet&, const AndroidSafetynet&) = default;
};

} // namespace mirelle::webauthn
