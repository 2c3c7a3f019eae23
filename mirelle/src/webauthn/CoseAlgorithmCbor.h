#pragma once

// The algorithm inside the library's own CBOR records (the private-key record).

#include <expected>

#include "cbor/Reader.h"
#include "cbor/Writer.h"
#include "mirelle/cbor/CborError.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"

namespace mirelle::webauthn {

// In CBOR the algorithm is its name as a text string. Read from the name (text or byte string; "EC2" reads as
// ES256), its position 0 to 5, [name, null] or {name: null}; the COSE number itself is refused.
template <class Bytes> void writeCoseAlgorithm(cbor::BasicWriter<Bytes>& writer, CoseAlgorithmIdentifier alg) {
    writer.writeText(coseAlgorithmName(alg));
}
std::expected<CoseAlgorithmIdentifier, cbor::Error> readCoseAlgorithm(cbor::Reader& reader);

} // namespace mirelle::webauthn
