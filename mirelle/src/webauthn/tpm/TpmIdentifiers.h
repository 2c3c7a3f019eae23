#pragma once

// Identifiers of the TCG registries that the TPM attestation checks read: algorithm ids, ECC curves and the
// manufacturers whose TPMs are accepted.

#include <cstdint>
#include <expected>
#include <string_view>

#include "mirelle/webauthn/TpmError.h"

namespace mirelle::webauthn::tpm {

// A TPM_ALG_ID the library knows, held as its own number; anything else is TPM_ALG_ERROR (0).
struct TpmAlgId {
    static constexpr std::uint16_t kError = 0x0000, kRsa = 0x0001, kSha1 = 0x0004, kSha256 = 0x000B, kNull = 0x0010,
                                   kEcc = 0x0023;

    static TpmAlgId from_u16(std::uint16_t value) noexcept;

    std::uint16_t value = kError;
    friend bool operator==(const TpmAlgId&, const TpmAlgId&) = default;
};

// TPM_ECC_CURVE values of the registry; others are held as 0.
inline constexpr std::uint16_t kEccNistP256 = 0x0003, kEccNistP384 = 0x0004;
std::uint16_t eccCurveFromU16(std::uint16_t value) noexcept;

// One of the accepted TPM manufacturers, by the eight characters of its id (hex of the ASCII vendor code).
struct TpmVendor {
    static std::expected<TpmVendor, TpmError> try_from_bytes(std::string_view eight);

    std::string_view id;
};

// "id:" followed by at least eight characters: those eight and the rest of the text. The failure is the offset
// where reading stopped: 0 without the prefix, 3 when fewer than eight characters follow it.
struct VendorAttribute {
    std::string_view vendor;
    std::string_view rest;
};
std::expected<VendorAttribute, std::size_t> parse_vendor_attribute(std::string_view text);

} // namespace mirelle::webauthn::tpm
