/*
 * Maps algorithm identifiers to their COSE numbers, their names and their CBOR form through
 * parallel tables, whose positions are the variant positions read from CBOR.
 */
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"

#include "cbor/Record.h"
#include "webauthn/CoseAlgorithmCbor.h"

namespace mirelle::webauthn {
namespace {

// kDeclared and kCoseNames are parallel: entry i of one names entry i of the other, and i is the
// position that readUnitVariant returns.
constexpr CoseAlgorithmIdentifier kDeclared[] = {
    CoseAlgorithmIdentifier::Ed25519, CoseAlgorithmIdentifier::ES256,        CoseAlgorithmIdentifier::RSA,
    CoseAlgorithmIdentifier::RS1,     CoseAlgorithmIdentifier::NotSupported, CoseAlgorithmIdentifier::ES384,
};
constexpr std::string_view kCoseNames[] = {"Ed25519", "ES256", "RSA", "RS1", "NotSupported", "ES384"};
// Every name read, in the order error texts list them; "EC2" is an older name of ES256.
constexpr std::string_view kCoseAccepted[] = {"Ed25519", "EC2", "ES256", "RSA", "RS1", "NotSupported", "ES384"};
// Gives each accepted name its position in kDeclared, so "EC2" and "ES256" both map to 1.
constexpr std::size_t kCoseAcceptedIndex[] = {0, 1, 1, 2, 3, 4, 5};

constexpr cbor::EnumShape kCoseShape{"CoseAlgorithmIdentifier", kCoseNames, kCoseAccepted, kCoseAcceptedIndex};

} // namespace

// Searches kDeclared in order; a number that matches no declared algorithm yields NotSupported.
CoseAlgorithmIdentifier coseAlgorithmFromNumber(std::int32_t number) noexcept {
    for (const auto alg : kDeclared)
        if (coseAlgorithmNumber(alg) == number)
            return alg;
    return CoseAlgorithmIdentifier::NotSupported;
}

std::string_view coseAlgorithmName(CoseAlgorithmIdentifier alg) noexcept {
    for (std::size_t i = 0; i < std::size(kDeclared); ++i)
        if (kDeclared[i] == alg)
            return kCoseNames[i];
    return "NotSupported";
}

std::expected<CoseAlgorithmIdentifier, cbor::Error> readCoseAlgorithm(cbor::Reader& reader) {
    auto index = cbor::readUnitVariant(reader, kCoseShape);
    if (!index)
        return std::unexpected(index.error());
    return kDeclared[*index];
}

} // namespace mirelle::webauthn
