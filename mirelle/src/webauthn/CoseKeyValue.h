#pragma once

// Reading a COSE_Key out of the library's generic CBOR value.

#include <cstddef>
#include <expected>

#include "cbor/Value.h"
#include "mirelle/webauthn/CredentialPublicKey.h"

namespace mirelle::webauthn {

// Reads labels -2 (x, exactly `length` bytes) and -3 (a byte string of that length, or a boolean giving a
// compressed point) of a COSE_Key map.
std::expected<Coordinates, Error> parse_coordinates(const cbor::Map& map, std::size_t length);

} // namespace mirelle::webauthn
