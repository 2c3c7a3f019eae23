#include "webauthn/tpm/PublicArea.h"

#include "util/ByteCursor.h"

namespace mirelle::webauthn::tpm {

namespace {

std::optional<std::vector<std::uint8_t>> sized(ByteCursor& cursor) {
    const auto size = cursor.u16be();
    if (!size)
        return std::nullopt;
    const auto bytes = cursor.take(*size);
    if (!bytes)
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

} // namespace

std::expected<PublicArea, Error> PublicArea::from_slice(std::span<const std::uint8_t> bytes) {
    const auto eof = [] { return std::unexpected(Error::io(IoError::unexpectedEof())); };
    if (bytes.size() < 10)
        return eof();
    ByteCursor cursor(bytes);
    PublicArea area;
    area.type = TpmAlgId::from_u16(*cursor.u16be());
    area.name_alg = *cursor.u16be();
    area.object_attributes = *cursor.u32be();
    auto policy = sized(cursor);
    if (!policy)
        return eof();
    area.auth_policy = std::move(*policy);

    if (area.type.value == TpmAlgId::kRsa) {
        const auto symmetric = cursor.u16be();
        const auto scheme = symmetric ? cursor.u16be() : std::nullopt;
        const auto keyBits = scheme ? cursor.u16be() : std::nullopt;
        const auto exponent = keyBits ? cursor.u32be() : std::nullopt;
        if (!exponent)
            return eof();
        auto modulus = sized(cursor);
        if (!modulus)
            return eof();
        area.parameters =
            RsaParameters{TpmAlgId::from_u16(*symmetric), TpmAlgId::from_u16(*scheme), *keyBits, *exponent};
        area.unique = std::move(*modulus);
    } else if (area.type.value == TpmAlgId::kEcc) {
        const auto symmetric = cursor.u16be();
        const auto scheme = symmetric ? cursor.u16be() : std::nullopt;
        const auto curve = scheme ? cursor.u16be() : std::nullopt;
        const auto kdf = curve ? cursor.u16be() : std::nullopt;
        if (!kdf)
            return eof();
        auto x = sized(cursor);
        auto y = x ? sized(cursor) : std::nullopt;
        if (!y)
            return eof();
        area.parameters = EccParameters{TpmAlgId::from_u16(*symmetric), TpmAlgId::from_u16(*scheme),
                                        eccCurveFromU16(*curve), TpmAlgId::from_u16(*kdf)};
        area.unique = EccPoint{std::move(*x), std::move(*y)};
    }
    return area;
}

} // namespace mirelle::webauthn::tpm
