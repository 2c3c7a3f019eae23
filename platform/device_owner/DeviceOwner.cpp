/*
 * Supplies the process-wide device-owner source and a configured owner whose contexts answer by a
 * fixed mode. Unavailable refuses up front, deny refuses each evaluation and approve accepts it.
 * The shared source's default is the unavailable mode, and it can be replaced. Evaluations reply
 * by posting to the utility queue.
 */
#include "platform/device_owner/DeviceOwner.h"

#include "platform/SharedInstance.h"
#include "platform/dispatch/Queue.h"

namespace platform {

namespace {

class ConfiguredContext final : public AuthenticationContext {
public:
    explicit ConfiguredContext(ConfiguredDeviceOwner::Mode mode) : mode_(mode) {}

    // Only the two owner-authentication policies are accepted. Any other policy, or the
    // unavailable mode, gives biometryNotAvailable.
    bool canEvaluatePolicy(std::int64_t policy, std::optional<Error>* error) override {
        const bool can =
            mode_ != ConfiguredDeviceOwner::Mode::unavailable &&
            (policy == policyDeviceOwnerAuthenticationWithBiometrics || policy == policyDeviceOwnerAuthentication);
        if (!can && error)
            *error = localAuthenticationError(LocalAuthenticationError::biometryNotAvailable);
        return can;
    }

    void evaluatePolicy(std::int64_t policy, std::string, Reply reply) override {
        std::optional<Error> refusal;
        // An unavailable mode or unsupported policy keeps the refusal that canEvaluatePolicy
        // wrote. Approve leaves the refusal empty, so the reply is success with no error.
        if (canEvaluatePolicy(policy, &refusal) && mode_ == ConfiguredDeviceOwner::Mode::deny)
            refusal = localAuthenticationError(LocalAuthenticationError::authenticationFailed);
        // The reply is posted to the utility queue rather than made here, and an empty reply
        // function is skipped.
        utilityQueue().async([reply = std::move(reply), refusal] {
            if (reply)
                reply(!refusal, refusal);
        });
    }

private:
    const ConfiguredDeviceOwner::Mode mode_;
};

} // namespace

Error localAuthenticationError(std::int64_t code) {
    return Error{std::string(localAuthenticationErrorDomain), code};
}

namespace {
constinit SharedInstance<DeviceOwner> sharedDeviceOwner([]() -> std::shared_ptr<DeviceOwner> {
    return std::make_shared<ConfiguredDeviceOwner>(ConfiguredDeviceOwner::Mode::unavailable);
});
} // namespace

std::shared_ptr<DeviceOwner> DeviceOwner::shared() {
    return sharedDeviceOwner.get();
}

void DeviceOwner::setShared(std::shared_ptr<DeviceOwner> deviceOwner) {
    sharedDeviceOwner.set(std::move(deviceOwner));
}

std::optional<ConfiguredDeviceOwner::Mode> ConfiguredDeviceOwner::modeFromText(std::string_view text) {
    if (text == "approve")
        return Mode::approve;
    if (text == "deny")
        return Mode::deny;
    return std::nullopt;
}

std::unique_ptr<AuthenticationContext> ConfiguredDeviceOwner::makeContext() {
    return std::make_unique<ConfiguredContext>(mode_);
}

} // namespace platform
