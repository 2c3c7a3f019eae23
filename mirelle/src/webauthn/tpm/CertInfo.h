#pragma once

// TPMS_ATTEST with TPMS_CERTIFY_INFO, as a TPM signs it for a "tpm" attestation statement. Big-endian throughout.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "mirelle/webauthn/Error.h"

namespace mirelle::webauthn::tpm {

struct CertInfo {
    static constexpr std::uint32_t kTpmGeneratedValue = 0xff544347;
    static constexpr std::uint16_t kAttestCertify = 0x8017;

    std::uint32_t magic = 0;
    std::uint16_t type = 0; // a TPM_ST value in 0x8014..0x801A, else 0
    std::vector<std::uint8_t> qualified_signer;
    std::vector<std::uint8_t> extra_data;
    std::uint64_t clock = 0;
    std::uint32_t reset_count = 0;
    std::uint32_t restart_count = 0;
    bool safe = false;
    std::uint64_t firmware_version = 0;
    std::vector<std::uint8_t> attested_name; // at least 2 bytes: the name algorithm, then the digest
    std::vector<std::uint8_t> attested_qualified_name;
    std::uint16_t name_algorithm = 0;

    // Every size is checked against the bytes left; a structure that ends early, or a name shorter than 2 bytes,
    // is an IoError ("failed to fill whole buffer"). Bytes after the qualified name are ignored.
    static std::expected<CertInfo, Error> from_slice(std::span<const std::uint8_t> bytes);
};

} // namespace mirelle::webauthn::tpm
