#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace keelfill {

// Asks the device owner to confirm with biometrics before a passkey is listed, used or created. When the system
// refuses to show the prompt because the window is not interactive yet (-1004), the evaluation is retried after
// 0.3 seconds on the main queue, up to 10 evaluations in all, each with a fresh context; any other refusal ends
// the confirmation at once.
namespace DeviceOwnerCheck {

inline constexpr int attempts = 10;
inline constexpr std::chrono::milliseconds retryDelay{300};

// Whether a new context can evaluate the biometric policy.
bool isAvailable();

// Calls the completion exactly once, on the main queue and never before confirm has returned, with whether the
// owner confirmed.
void confirm(std::string reason, std::function<void(bool confirmed)> completion);

} // namespace DeviceOwnerCheck

} // namespace keelfill
