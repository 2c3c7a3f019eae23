#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "autofill/store/AutofillEntry.h"
#include "autofill/store/AutofillRecord.h"
#include "autofill/store/ZorvexAutofillEntry.h"

namespace keelfill {

// Turns one password vault entry into one AutofillRecord, or into nothing when the entry offers nothing to fill.
namespace AutofillReader {

// The subtype of passkey entries.
inline constexpr std::int64_t passkeySubtype = 66;
// The data key whose non-empty value marks a password held only by the server (the entry id to ask it for).
inline constexpr std::string_view resolvePasswordKey = "resolvePassword";
// Reserved for a one-time code held by the server; nothing reads it.
inline constexpr std::string_view resolveOtpKey = "resolveOtp";

// vaultId: the name of the vault file the entry came from.
std::optional<AutofillRecord> record(AutofillEntry entry, std::optional<std::string_view> vaultId);
std::optional<AutofillRecord> record(ZorvexAutofillEntry entry);

} // namespace AutofillReader

} // namespace keelfill
