/*
 * Maps raw TPM numbers onto known values and reads the TPM manufacturer attribute of an AIK
 * certificate. from_u16 and eccCurveFromU16 never fail; values outside their lists become kError
 * or 0. Vendor lookup and attribute parsing return an error instead.
 */
#include "webauthn/tpm/TpmIdentifiers.h"

#include <algorithm>
#include <array>

namespace mirelle::webauthn::tpm {

TpmAlgId TpmAlgId::from_u16(std::uint16_t v) noexcept {
    const bool known = v == 0x0001 || (v >= 0x0004 && v <= 0x0008) || (v >= 0x000A && v <= 0x000D) || v == 0x0010 ||
                       (v >= 0x0012 && v <= 0x001D) || (v >= 0x0020 && v <= 0x0023) || v == 0x0025 || v == 0x0026 ||
                       (v >= 0x0040 && v <= 0x0044);
    return TpmAlgId{known ? v : kError};
}

std::uint16_t eccCurveFromU16(std::uint16_t v) noexcept {
    const bool known = (v >= 0x0001 && v <= 0x0005) || v == 0x0010 || v == 0x0011 || v == 0x0020 ||
                       (v >= 0x0030 && v <= 0x0032) || v == 0x0040 || v == 0x0041;
    return known ? v : 0;
}

// Exact, case-sensitive comparison against each of the 24 entries; any other text, including a
// shorter or longer one, is TpmVendorNotFound.
std::expected<TpmVendor, TpmError> TpmVendor::try_from_bytes(std::string_view eight) {
    static constexpr std::array<std::string_view, 24> kVendors = {
        "414D4400", "41544D4C", "4252434D", "4353434F", "464C5953", "524F4343", "474F4F47", "48504500",
        "48495349", "49424D00", "49465800", "494E5443", "4C454E00", "4D534654", "4E534D20", "4E545A00",
        "4E544300", "51434F4D", "534D534E", "534E5300", "534D5343", "53544D20", "54584E00", "57454300",
    };
    const auto it = std::ranges::find(kVendors, eight);
    if (it == kVendors.end())
        return std::unexpected(TpmError(TpmError::Kind::TpmVendorNotFound));
    return TpmVendor{*it};
}

// The error is the offset where parsing stopped: 0 without the "id:" prefix, 3 when fewer than
// eight characters follow it. "id:12345678" gives vendor "12345678" and an empty rest. Both views
// point into text, so text must outlive the result.
std::expected<VendorAttribute, std::size_t> parse_vendor_attribute(std::string_view text) {
    if (!text.starts_with("id:"))
        return std::unexpected(std::size_t{0});
    if (text.size() < 3 + 8)
        return std::unexpected(std::size_t{3});
    return VendorAttribute{text.substr(3, 8), text.substr(11)};
}

} // namespace mirelle::webauthn::tpm
