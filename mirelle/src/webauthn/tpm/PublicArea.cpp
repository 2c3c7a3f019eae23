/*
 * Decodes a TPM public area: a fixed header, the auth policy, then type-specific parameters and
 * the unique field, each read from one advancing ByteCursor. The type read first picks the branch.
 * RSA fills RsaParameters and a modulus, ECC fills EccParameters and an x/y point, and any other
 * type leaves both variants as monostate. Algorithm IDs and the curve go through from_u16 and
 * eccCurveFromU16, so unknown values come out as kError or 0 instead of failing the parse.
 */
#include "webauthn/tpm/PublicArea.h"

#include "util/ByteCursor.h"

namespace mirelle::webauthn::tpm {

std::expected<PublicArea, Error> PublicArea::from_slice(std::span<const std::uint8_t> bytes) {
    const auto eof = [] { return std::unexpected(Error::io(IoError::unexpectedEof())); };
    // Ten bytes cover type (2), nameAlg (2), attributes (4) and the policy length (2), so each of
    // the three dereferences below finds a value.
    if (bytes.size() < 10)
        return eof();
    ByteCursor cursor(bytes);
    PublicArea area;
    area.type = TpmAlgId::from_u16(*cursor.u16be());
    area.name_alg = *cursor.u16be();
    area.object_attributes = *cursor.u32be();
    auto policy = cursor.sizedU16be();
    if (!policy)
        return eof();
    area.auth_policy.assign(policy->begin(), policy->end());

    if (area.type.value == TpmAlgId::kRsa) {
        const auto symmetric = cursor.u16be();
        const auto scheme = symmetric ? cursor.u16be() : std::nullopt;
        // Each parameter is read only if the one before it succeeded, so the single exponent check
        // covers all four reads.
        const auto keyBits = scheme ? cursor.u16be() : std::nullopt;
        const auto exponent = keyBits ? cursor.u32be() : std::nullopt;
        if (!exponent)
            return eof();
        auto modulus = cursor.sizedU16be();
        if (!modulus)
            return eof();
        area.parameters =
            RsaParameters{TpmAlgId::from_u16(*symmetric), TpmAlgId::from_u16(*scheme), *keyBits, *exponent};
        area.unique = std::vector<std::uint8_t>(modulus->begin(), modulus->end());
    } else if (area.type.value == TpmAlgId::kEcc) {
        const auto symmetric = cursor.u16be();
        const auto scheme = symmetric ? cursor.u16be() : std::nullopt;
        const auto curve = scheme ? cursor.u16be() : std::nullopt;
        const auto kdf = curve ? cursor.u16be() : std::nullopt;
        if (!kdf)
            return eof();
        auto x = cursor.sizedU16be();
        // y is read only when x succeeded, so one check covers both coordinates.
        auto y = x ? cursor.sizedU16be() : std::nullopt;
        if (!y)
            return eof();
        area.parameters = EccParameters{TpmAlgId::from_u16(*symmetric), TpmAlgId::from_u16(*scheme),
                                        eccCurveFromU16(*curve), TpmAlgId::from_u16(*kdf)};
        area.unique = EccPoint{{x->begin(), x->end()}, {y->begin(), y->end()}};
    }
    return area;
}

} // namespace mirelle::webauthn::tpm
