#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/authentication_services/CredentialTypes.h"

namespace platform {

// Confirming that the device owner is present (LocalAuthentication).
inline constexpr std::int64_t policyDeviceOwnerAuthenticationWithBiometrics = 1;
inline constexpr std::int64_t policyDeviceOwnerAuthentication = 2;

inline constexpr std::string_view localAuthenticationErrorDomain = "LAErrorDomain";
namespace LocalAuthenticationError {
inline constexpr std::int64_t authenticationFailed = -1;
inline constexpr std::int64_t userCancel = -2;
inline constexpr std::int64_t userFallback = -3;
inline constexpr std::int64_t systemCancel = -4;
inline constexpr std::int64_t passcodeNotSet = -5;
inline constexpr std::int64_t biometryNotAvailable = -6;
inline constexpr std::int64_t biometryNotEnrolled = -7;
inline constexpr std::int64_t biometryLockout = -8;
// The prompt cannot be shown because the caller's window is not interactive (yet).
inline constexpr std::int64_t notInteractive = -1004;
} // namespace LocalAuthenticationError

Error localAuthenticationError(std::int64_t code);

// One authentication context. Make a new one for every evaluation.
class AuthenticationContext {
public:
    using Reply = std::function<void(bool success, std::optional<Error> error)>;

    virtual ~AuthenticationContext() = default;

    // Whether the policy can be evaluated on this device; when it cannot, `error` (when given) says why.
    virtual bool canEvaluatePolicy(std::int64_t policy, std::optional<Error>* error) = 0;
    // Asks the owner, showing the reason. The reply comes exactly once, on a thread of the platform's choosing
    // (possibly before this call returns); the context need not be kept alive for it.
    virtual void evaluatePolicy(std::int64_t policy, std::string reason, Reply reply) = 0;
};

// Where contexts come from.
class DeviceOwner {
public:
    virtual ~DeviceOwner() = default;
    virtual std::unique_ptr<AuthenticationContext> makeContext() = 0;

    // The process's source of contexts: a ConfiguredDeviceOwner that cannot evaluate (there is no biometric
    // service on Linux), unless the host or a test installed another.
    static std::shared_ptr<DeviceOwner> shared();
    static void setShared(std::shared_ptr<DeviceOwner> deviceOwner);
};

// The Linux stand-in: fails closed. It cannot evaluate unless it was configured to approve or to deny every
// evaluation (the host's --device-owner approve|deny); replies come on the utility queue.
class ConfiguredDeviceOwner final : public DeviceOwner {
public:
    enum class Mode { unavailable, approve, deny };

    explicit ConfiguredDeviceOwner(Mode mode) : mode_(mode) {}
    // "approve" or "deny"; nothing for any other text.
    static std::optional<Mode> modeFromText(std::string_view text);

    std::unique_ptr<AuthenticationContext> makeContext() override;

private:
    const Mode mode_;
};

} // namespace platform
