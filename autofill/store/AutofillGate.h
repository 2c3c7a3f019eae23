#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace keelfill {

// Whether AutoFill is open, needs the device owner, or is locked; the value of the gate file "lock.orrin".
enum class AutofillGate : std::int64_t { none = 0, biometric = 1, appUnlockRequired = 2 };

std::optional<AutofillGate> autofillGateFromRaw(std::int64_t rawValue);
// The case's name ("none", "biometric", "appUnlockRequired"), as trace lines show it.
std::string_view autofillGateName(AutofillGate gate);

// The gate the file's text stands for: one decimal integer (optional sign, ASCII digits, fits 64 bits) surrounded
// by nothing but white space. Anything else, or a value other than 0, 1 or 2, is the locked gate.
AutofillGate autofillGateFromText(std::string_view text);
// The same for a file; a missing or unreadable file is the locked gate.
AutofillGate readAutofillGate(const std::optional<std::filesystem::path>& file);

} // namespace keelfill
