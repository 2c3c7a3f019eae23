/*
 * Implements the scripted test owner. Each context holds only a reference back to the owner and
 * its own index, and forwards both calls to it. So availability, the script and the delivery mode
 * are read under the owner's lock at the moment of the call. Evaluations are recorded in order,
 * then answered at once or queued for releaseNext.
 */
#include "platform/device_owner/ScriptedDeviceOwner.h"

namespace platform {

class ScriptedContext final : public AuthenticationContext {
public:
    ScriptedContext(ScriptedDeviceOwner& owner, std::size_t index) : owner_(owner), index_(index) {}

    bool canEvaluatePolicy(std::int64_t, std::optional<Error>* error) override { return owner_.canEvaluate(error); }
    void evaluatePolicy(std::int64_t policy, std::string reason, Reply reply) override {
        owner_.evaluate(index_, policy, std::move(reason), std::move(reply));
    }

private:
    // The fake outlives its contexts in every test that uses it.
    ScriptedDeviceOwner& owner_;
    const std::size_t index_;
};

std::unique_ptr<AuthenticationContext> ScriptedDeviceOwner::makeContext() {
    std::lock_guard lock(mutex_);
    // Pre-increment numbers contexts from 1, so the first context gets index 1, as
    // Evaluation::context expects.
    return std::make_unique<ScriptedContext>(*this, ++contexts_);
}

void ScriptedDeviceOwner::setAvailable(bool available, std::int64_t unavailableCode) {
    std::lock_guard lock(mutex_);
    available_ = available;
    unavailableCode_ = unavailableCode;
}

void ScriptedDeviceOwner::script(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    // Replaces any replies left from an earlier script instead of adding to them.
    script_.assign(replies.begin(), replies.end());
}

void ScriptedDeviceOwner::setDelivery(Delivery delivery) {
    std::lock_guard lock(mutex_);
    delivery_ = delivery;
}

void ScriptedDeviceOwner::setClock(std::function<std::chrono::milliseconds()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

bool ScriptedDeviceOwner::canEvaluate(std::optional<Error>* error) {
    std::lock_guard lock(mutex_);
    if (!available_ && error)
        *error = localAuthenticationError(unavailableCode_);
    return available_;
}

void ScriptedDeviceOwner::evaluate(std::size_t context, std::int64_t policy, std::string reason,
                                   AuthenticationContext::Reply reply) {
    std::function<void()> deliver;
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        // The record is taken before a reply is chosen, so refused evaluations appear too. With no
        // clock set, the time reads 0.
        evaluations_.push_back({context, policy, std::move(reason), clock_ ? clock_() : std::chrono::milliseconds(0)});
        Reply next = Reply::refuse(LocalAuthenticationError::authenticationFailed);
        // Unavailability takes precedence over the script and does not use up a scripted reply. An
        // empty script falls back to authenticationFailed.
        if (!available_) {
            next = Reply::refuse(unavailableCode_);
        } else if (!script_.empty()) {
            next = script_.front();
            script_.pop_front();
        }
        // Captures the reply and the chosen result by value, so a queued deliverer no longer needs
        // the context.
        deliver = [reply = std::move(reply), next] {
            if (!reply)
                return;
            if (next.success)
                reply(true, std::nullopt);
            else
                reply(false, localAuthenticationError(next.code));
        };
        if (delivery_ == Delivery::held)
            held_.push_back(deliver);
        else
            now = true;
    }
    // The immediate reply runs after the lock is released. A reply that calls back into the owner,
    // such as evaluations(), would otherwise deadlock on the non-recursive mutex.
    if (now)
        deliver();
}

std::size_t ScriptedDeviceOwner::contextsMade() const {
    std::lock_guard lock(mutex_);
    return contexts_;
}

std::vector<ScriptedDeviceOwner::Evaluation> ScriptedDeviceOwner::evaluations() const {
    std::lock_guard lock(mutex_);
    return evaluations_;
}

std::size_t ScriptedDeviceOwner::heldReplies() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

bool ScriptedDeviceOwner::releaseNext() {
    std::function<void()> deliver;
    {
        std::lock_guard lock(mutex_);
        if (held_.empty())
            return false;
        // The reply is taken out under the lock but run outside it, for the same reason as in
        // evaluate.
        deliver = std::move(held_.front());
        held_.pop_front();
    }
    deliver();
    return true;
}

} // namespace platform
