#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>
#include <variant>

namespace keelfill {

// The cross-process lock that serialises token renewals of Keelfill and the containing application: an exclusive
// advisory lock (flock) on "token-refresh.lock" at the container root, one file for every workspace. Waiting never
// blocks a thread: each attempt is non-blocking, and the next one is scheduled on the main queue 50 ms later,
// for at most 20 seconds.
class RefreshLock final {
public:
    static constexpr std::string_view fileName = "token-refresh.lock";
    static constexpr std::chrono::milliseconds retryInterval{50};
    static constexpr std::chrono::milliseconds maximumWait{20000};

    struct Held;
    struct Unshared {}; // no container or no lock file: go on without the lock
    struct TimedOut {}; // the lock stayed taken for the whole wait, or the wait was cancelled
    using Acquisition = std::variant<Held, Unshared, TimedOut>;
    using Completion = std::function<void(Acquisition)>;

    RefreshLock(RefreshLock&& other) noexcept;
    RefreshLock& operator=(RefreshLock&& other) noexcept;
    RefreshLock(const RefreshLock&) = delete;
    RefreshLock& operator=(const RefreshLock&) = delete;
    // Releases the lock if its holder has not: a lock left behind would stall every later renewal, the containing
    // application's included.
    ~RefreshLock();

    // Tries at once and then every 50 ms on the main queue; the completion runs there, exactly once. A stop
    // request ends the wait at the next failed attempt, as TimedOut and without a trace line.
    static void acquire(Completion completion, std::stop_token cancel = {});

    // Unlocks and closes the file. Errors are ignored; a second call does nothing.
    void release();

private:
    explicit RefreshLock(int descriptor) : descriptor_(descriptor) {}
    friend struct RefreshLockAttempt;
    int descriptor_ = -1;
};

struct RefreshLock::Held {
    RefreshLock lock;
};

} // namespace keelfill
