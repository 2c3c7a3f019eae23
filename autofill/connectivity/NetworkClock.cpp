/*
 * Process-wide overrides for the wall clock and the monotonic clock, each a function guarded by
 * one mutex. A reader copies the function under the lock and calls it after releasing it, so an
 * override that itself calls into NetworkClock cannot deadlock on the mutex.
 */
#include "autofill/connectivity/NetworkClock.h"

#include <memory>
#include <mutex>

namespace keelfill::NetworkClock {

namespace {

std::mutex mutex;
WallClock wallOverride;
WaitClock waitOverride;

} // namespace

std::chrono::system_clock::time_point now() {
    WallClock clock;
    {
        std::lock_guard lock(mutex);
        clock = wallOverride;
    }
    return clock ? clock() : std::chrono::system_clock::now();
}

std::int64_t secondsSince1970() {
    // duration_cast truncates towards zero, as the expiry rules ask.
    return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

std::chrono::milliseconds waitClock() {
    WaitClock clock;
    {
        std::lock_guard lock(mutex);
        clock = waitOverride;
    }
    if (clock)
        return clock();
    // Steady-clock readings have an arbitrary epoch; only differences between them mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void setWallClock(WallClock clock) {
    std::lock_guard lock(mutex);
    wallOverride = std::move(clock);
}

void setWaitClock(WaitClock clock) {
    std::lock_guard lock(mutex);
    waitOverride = std::move(clock);
}

} // namespace keelfill::NetworkClock
