#pragma once

// TPMT_PUBLIC: the public area of the credential key inside the TPM, as a "tpm" statement carries it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "mirelle/webauthn/Error.h"
#include "webauthn/tpm/TpmIdentifiers.h"

namespace mirelle::webauthn::tpm {

struct PublicArea {
    struct RsaParameters {
        TpmAlgId symmetric, scheme;
        std::uint16_t key_bits = 0;
        std::uint32_t exponent = 0; // 0 stands for 65537
    };
    struct EccParameters {
        TpmAlgId symmetric, scheme;
        std::uint16_t curve_id = 0; // a registry curve, else 0
        TpmAlgId kdf;
    };
    struct EccPoint {
        std::vector<std::uint8_t> x, y;
    };

    TpmAlgId type;
    std::uint16_t name_alg = 0;
    std::uint32_t object_attributes = 0;
    std::vector<std::uint8_t> auth_policy;
    // Only for the RSA and ECC types; another type ends after the policy.
    std::variant<std::monostate, RsaParameters, EccParameters> parameters;
    std::variant<std::monostate, std::vector<std::uint8_t>, EccPoint> unique; // RSA modulus or ECC point

    // At least 10 bytes; every size checked against the bytes left (IoError "failed to fill whole buffer").
    // Bytes after the unique field are ignored.
    static std::expected<PublicArea, Error> from_slice(std::span<const std::uint8_t> bytes);
};

} // namespace mirelle::webauthn::tpm
