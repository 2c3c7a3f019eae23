#pragma once

// The shape in which an attestation object is first read, before anything in it is interpreted.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::webauthn {

struct RawAttestationObject {
    cbor::Value auth_data; // "authData" (0): any value
    std::string fmt;       // "fmt" (1): text
    cbor::Value att_stmt;  // "attStmt" (2): any value

    // The whole input as exactly one record (map or array form), all three fields required.
    static std::expected<RawAttestationObject, cbor::Error> from_bytes(std::span<const std::uint8_t> bytes);
};

} // namespace mirelle::webauthn
