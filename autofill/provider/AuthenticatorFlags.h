#pragma once

#include <cstdint>

#include "mirelle/binding/AttestationFlags.h"

namespace keelfill {

// The bits of the authenticator-data flags byte that the extension sets.
namespace AuthenticatorFlags {

inline constexpr std::uint8_t userPresent = mirelle::rawValue(mirelle::AttestationFlags::userPresent);
inline constexpr std::uint8_t userVerified = mirelle::rawValue(mirelle::AttestationFlags::userVerified);
inline constexpr std::uint8_t backupEligible = mirelle::rawValue(mirelle::AttestationFlags::backupEligible);
inline constexpr std::uint8_t backedUp = mirelle::rawValue(mirelle::AttestationFlags::backedUp);
inline constexpr std::uint8_t attestedCredentialData =
    mirelle::rawValue(mirelle::AttestationFlags::attestedCredentialDataIncluded);

} // namespace AuthenticatorFlags

} // namespace keelfill
