#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/device_owner/DeviceOwner.h"

namespace platform {

// Device-owner replies for tests. Every context it makes answers canEvaluatePolicy with the availability set here,
// and each evaluation takes the next scripted reply (a refusal with authenticationFailed once the script is used
// up, so that a missing step fails closed). Replies come at once, inside evaluatePolicy, or are held until the
// test releases them. Records every context and evaluation. Callable from any thread.
class ScriptedDeviceOwner final : public DeviceOwner {
public:
    struct Reply {
        bool success = false;
        std::int64_t code = 0; // the error code of a refusal

        static Reply approve() { return {true, 0}; }
        static Reply refuse(std::int64_t code) { return {false, code}; }
    };
    struct Evaluation {
        std::size_t context; // 1 for the first context made
        std::int64_t policy;
        std::string reason;
        std::chrono::milliseconds at; // the clock's reading when it was asked
    };
    enum class Delivery { immediately, held };

    std::unique_ptr<AuthenticationContext> makeContext() override;

    // Unavailable by default: contexts cannot evaluate, with this error code.
    void setAvailable(bool available, std::int64_t unavailableCode = LocalAuthenticationError::biometryNotAvailable);
    void script(std::vector<Reply> replies);
    void setDelivery(Delivery delivery);
    // Where evaluation times come from (a manual queue's virtual clock, say).
    void setClock(std::function<std::chrono::milliseconds()> clock);

    std::size_t contextsMade() const;
    std::vector<Evaluation> evaluations() const;
    std::size_t heldReplies() const;
    // Delivers the oldest held reply on the calling thread. False when none is held.
    bool releaseNext();

private:
    friend class ScriptedContext;
    bool canEvaluate(std::optional<Error>* error);
    void evaluate(std::size_t context, std::int64_t policy, std::string reason, AuthenticationContext::Reply reply);

    mutable std::mutex mutex_;
    bool available_ = false;
    std::int64_t unavailableCode_ = LocalAuthenticationError::biometryNotAvailable;
    std::deque<Reply> script_;
    Delivery delivery_ = Delivery::immediately;
    std::function<std::chrono::milliseconds()> clock_;
    std::size_t contexts_ = 0;
    std::vector<Evaluation> evaluations_;
    std::deque<std::function<void()>> held_;
};

} // namespace platform
