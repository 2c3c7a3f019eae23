/*
 * Decodes a TPM attestation structure from its big-endian bytes, reading each field in wire order
 * through one ByteCursor that advances as it goes. Fixed-width reads are chained, so a later read
 * runs only after the earlier one succeeded, and a single check turns any early end into the same
 * IoError. Length-prefixed fields are copied out of the input, so the result owns its bytes.
 */
#include "webauthn/tpm/CertInfo.h"

#include <optional>

#include "util/ByteCursor.h"

namespace mirelle::webauthn::tpm {

namespace {

// Two 32-bit reads, high word first: 00 00 00 01 00 00 00 02 gives 0x0000000100000002.
std::optional<std::uint64_t> u64be(ByteCursor& cursor) {
    const auto high = cursor.u32be();
    const auto low = high ? cursor.u32be() : std::nullopt;
    if (!low)
        return std::nullopt;
    return (std::uint64_t{*high} << 32) | *low;
}

} // namespace

std::expected<CertInfo, Error> CertInfo::from_slice(std::span<const std::uint8_t> bytes) {
    const auto eof = [] { return std::unexpected(Error::io(IoError::unexpectedEof())); };
    ByteCursor cursor(bytes);
    CertInfo info;
    const auto magic = cursor.u32be();
    const auto type = magic ? cursor.u16be() : std::nullopt;
    if (!type)
        return eof();
    info.magic = *magic;
    // Types outside the range become 0, so verify_attest's comparison with kAttestCertify rejects
    // them too.
    info.type = *type >= 0x8014 && *type <= 0x801A ? *type : 0;
    auto signer = cursor.sizedU16be();
    if (!signer)
        return eof();
    info.qualified_signer.assign(signer->begin(), signer->end());
    auto extra = cursor.sizedU16be();
    if (!extra)
        return eof();
    info.extra_data.assign(extra->begin(), extra->end());
    const auto clock = u64be(cursor);
    const auto reset = clock ? cursor.u32be() : std::nullopt;
    const auto restart = reset ? cursor.u32be() : std::nullopt;
    const auto safe = restart ? cursor.u8() : std::nullopt;
    const auto firmware = safe ? u64be(cursor) : std::nullopt;
    if (!firmware)
        return eof();
    info.clock = *clock;
    info.reset_count = *reset;
    info.restart_count = *restart;
    info.safe = (*safe & 1) != 0;
    info.firmware_version = *firmware;
    auto name = cursor.sizedU16be();
    if (!name || name->size() < 2)
        return eof();
    info.attested_name.assign(name->begin(), name->end());
    // Joins the first two name bytes big-endian, so 0x12 then 0x34 gives 0x1234; the size check
    // above keeps both indexes in range.
    info.name_algorithm = static_cast<std::uint16_t>((info.attested_name[0] << 8) | info.attested_name[1]);
    auto qualified = cursor.sizedU16be();
    if (!qualified)
        return eof();
    info.attested_qualified_name.assign(qualified->begin(), qualified->end());
    return info;
}

} // namespace mirelle::webauthn::tpm
