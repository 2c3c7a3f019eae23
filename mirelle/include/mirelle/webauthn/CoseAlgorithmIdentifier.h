#pragma once

// The public-key algorithms the library knows, by their COSE numbers.

#include <cstdint>
#include <string_view>

#include "mirelle/Export.h"

namespace mirelle::webauthn {

// Declared in this order; the position is the variant index of the CBOR forms.
enum class CoseAlgorithmIdentifier : std::int32_t {
    Ed25519 = -8,
    ES256 = -7,
    RSA = -257, // RS256
    RS1 = -65535,
    NotSupported = -65534,
    ES384 = -35,
};

// Numbers outside the table become NotSupported.
MIRELLE_API CoseAlgorithmIdentifier coseAlgorithmFromNumber(std::int32_t number) noexcept;
constexpr std::int32_t coseAlgorithmNumber(CoseAlgorithmIdentifier alg) noexcept {
    return static_cast<std::int32_t>(alg);
}
// "Ed25519", "ES256", "RSA", "RS1", "NotSupported", "ES384".
MIRELLE_API std::string_view coseAlgorithmName(CoseAlgorithmIdentifier alg) noexcept;

} // namespace mirelle::webauthn
