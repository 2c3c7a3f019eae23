#pragma once

#include <cstdint>
#include <optional>

namespace mirelle {

// The flag bits of authenticator data, for callers that build the flags byte.
enum class AttestationFlags : std::uint8_t {
    userPresent = 0x01,
    userVerified = 0x04,
    backupEligible = 0x08,
    backedUp = 0x10,
    attestedCredentialDataIncluded = 0x40,
    extensionDataIncluded = 0x80,
};

// The case of one flag bit; no case for any other value (0x02, or several bits at once).
constexpr std::optional<AttestationFlags> attestationFlagsFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0x01:
    case 0x04:
    case 0x08:
    case 0x10:
    case 0x40:
    case 0x80:
        return static_cast<AttestationFlags>(raw);
    default:
        return std::nullopt;
    }
}

constexpr std::uint8_t rawValue(AttestationFlags flag) noexcept {
    return static_cast<std::uint8_t>(flag);
}

} // namespace mirelle
