#pragma once

// The public-key algorithms the library knows, by their COSE numbers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "cbor/Reader.h"
#include "cbor/Writer.h"
#include "mirelle/cbor/CborError.h"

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
CoseAlgorithmIdentifier coseAlgorithmFromNumber(std::int32_t number) noexcept;
constexpr std::int32_t coseAlgorithmNumber(CoseAlgorithmIdentifier alg) noexcept {
    return static_cast<std::int32_t>(alg);
}
// "Ed25519", "ES256", "RSA", "RS1", "NotSupported", "ES384".
std::string_view coseAlgorithmName(CoseAlgorithmIdentifier alg) noexcept;

// In CBOR the algorithm is its name as a text string. Read from the name (text or byte string; "EC2" reads as
// ES256), its position 0 to 5, [name, null] or {name: null}; the COSE number itself is refused.
template <class Bytes> void writeCoseAlgorithm(cbor::BasicWriter<Bytes>& writer, CoseAlgorithmIdentifier alg) {
    writer.writeText(coseAlgorithmName(alg));
}
std::expected<CoseAlgorithmIdentifier, cbor::Error> readCoseAlgorithm(cbor::Reader& reader);

} // namespace mirelle::webauthn
