/*
 * Ends the process at a deadline: a monotonic POSIX timer raises SIGALRM, and its handler writes
 * the prepared line to standard output and exits with the prepared code. One shared state, changed
 * only by compare-exchange, decides whether the handler or the main thread ends the run, and
 * whichever moves it first wins. The constructor sets the line and code while the state is idle,
 * the first arm creates the timer and moves the state to armed, and claim stands the handler down.
 */
#include "host/TimeoutWatchdog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <unistd.h>

namespace keelfill::host {

namespace {

// The state only moves forward: idle until the first arm, armed while the timer may fire, then
// claimed by the main thread or fired by the handler.
enum class State { idle, armed, claimed, fired };

// What the signal handler reads: the line and the code are set before the timer is, and never change after.
struct Prepared {
    std::atomic<State> state{State::idle};
    std::string line;
    int exitCode = 0;
};
static_assert(std::atomic<State>::is_always_lock_free, "the signal handler needs a lock-free state");
Prepared prepared;

void onAlarm(int) {
    auto expected = State::armed;
    // When the main thread has claimed the run, the signal is ignored.
    if (!prepared.state.compare_exchange_strong(expected, State::fired))
        return;
    const char* next = prepared.line.data();
    std::size_t left = prepared.line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    ::_exit(prepared.exitCode);
}

} // namespace

TimeoutWatchdog::TimeoutWatchdog(std::string line, int exitCode) {
    // After the first arm the handler may read the line, so it is never replaced.
    if (prepared.state.load() != State::idle)
        return;
    prepared.line = std::move(line);
    prepared.exitCode = exitCode;
}

TimeoutWatchdog::~TimeoutWatchdog() {
    if (!haveTimer_)
        return;
    claim();
    ::timer_delete(timer_);
}

bool TimeoutWatchdog::arm(std::chrono::duration<double> delay) {
    if (!haveTimer_) {
        if (prepared.state.load() != State::idle)
            return false;
        struct sigaction action {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by a signal that is ignored resume.
        action.sa_flags = SA_RESTART;
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        if (::sigaction(SIGALRM, &action, nullptr) != 0 || ::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
            return false;
        haveTimer_ = true;
        prepared.state.store(State::armed);
    }
    // After a claim, a later arm sets no timer.
    if (prepared.state.load() != State::armed)
        return false;
    // A zero time would disarm the timer rather than fire it at once.
    const auto nanoseconds =
        std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
    // For a delay of 1.5 s: 1500000000 ns gives tv_sec 1 and tv_nsec 500000000.
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return ::timer_settime(timer_, 0, &when, nullptr) == 0;
}

void TimeoutWatchdog::claim() {
    auto current = prepared.state.load();
    while (current == State::idle || current == State::armed)
        if (prepared.state.compare_exchange_weak(current, State::claimed))
            return;
    if (current == State::claimed)
        return;
    // The handler runs on another thread and is about to end the process.
    for (;;)
        ::pause();
}

} // namespace keelfill::host
