/*
 * Runs the biometric device-owner check as a chain of attempts. confirm starts the first attempt
 * with the full count. Each attempt makes a fresh context, checks that the policy can be evaluated
 * and then evaluates it. A not-interactive refusal with attempts left schedules the next attempt
 * on the main queue after retryDelay. Every ending path goes through finish, so the completion is
 * posted to the main queue rather than called in place.
 */
#include "autofill/provider/DeviceOwnerCheck.h"

#include <memory>

#include "autofill/store/ExtensionTrace.h"
#include "platform/device_owner/DeviceOwner.h"
#include "platform/dispatch/Queue.h"

namespace keelfill::DeviceOwnerCheck {

namespace {

using Completion = std::function<void(bool)>;

// Posting instead of calling directly keeps the completion from running before confirm returns,
// even when the first canEvaluatePolicy fails synchronously.
void finish(Completion completion, bool confirmed) {
    platform::mainQueue().async([completion = std::move(completion), confirmed] { completion(confirmed); });
}

// attemptsLeft counts this evaluation too. Starting from 10, retries happen on attempts 10 down to
// 2, so at most 10 evaluations run and a tenth refusal finishes with false.
void attempt(std::string reason, int attemptsLeft, Completion completion) {
    auto context = platform::DeviceOwner::shared()->makeContext();
    std::optional<platform::Error> error;
    if (!context->canEvaluatePolicy(platform::policyDeviceOwnerAuthenticationWithBiometrics, &error)) {
        ExtensionTrace::Step("device owner check unavailable: " + std::to_string(error ? error->code : 0));
        finish(std::move(completion), false);
        return;
    }
    // The reason string is moved into the prompt below, so a copy is kept for a possible retry.
    auto retryReason = reason;
    context->evaluatePolicy(
        platform::policyDeviceOwnerAuthenticationWithBiometrics, std::move(reason),
        [reason = std::move(retryReason), attemptsLeft,
         completion = std::move(completion)](bool success, std::optional<platform::Error> refusal) mutable {
            // A missing error reads as code 0, which is not notInteractive and so ends without a
            // retry.
            const auto code = refusal ? refusal->code : 0;
            if (success) {
                finish(std::move(completion), true);
            } else if (code == platform::LocalAuthenticationError::notInteractive && attemptsLeft >= 2) {
                platform::mainQueue().asyncAfter(retryDelay, [reason = std::move(reason), attemptsLeft,
                                                              completion = std::move(completion)]() mutable {
                    attempt(std::move(reason), attemptsLeft - 1, std::move(completion));
                });
            } else {
                ExtensionTrace::Step("device owner check failed: " + std::to_string(code));
                finish(std::move(completion), false);
            }
        });
}

} // namespace

bool isAvailable() {
    return platform::DeviceOwner::shared()->makeContext()->canEvaluatePolicy(
        platform::policyDeviceOwnerAuthenticationWithBiometrics, nullptr);
}

void confirm(std::string reason, std::function<void(bool confirmed)> completion) {
    attempt(std::move(reason), attempts, std::move(completion));
}

} // namespace keelfill::DeviceOwnerCheck
