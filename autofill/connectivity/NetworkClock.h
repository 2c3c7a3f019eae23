#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace keelfill {

// The clocks of the workspace connectivity: wall time for expiries and time stamps, monotonic time for the wait
// on the refresh lock. Tests replace them (virtual time of the manual queue, a fixed instant); nothing else does.
namespace NetworkClock {

using WallClock = std::function<std::chrono::system_clock::time_point()>;
using WaitClock = std::function<std::chrono::milliseconds()>;

std::chrono::system_clock::time_point now();
// Whole seconds since 1970-01-01 00:00:00 UTC, the fraction cut off towards zero.
std::int64_t secondsSince1970();
// A monotonic reading for deadlines.
std::chrono::milliseconds waitClock();

// Replaces a clock; an empty function puts the real one back.
void setWallClock(WallClock clock);
void setWaitClock(WaitClock clock);

} // namespace NetworkClock

} // namespace keelfill
