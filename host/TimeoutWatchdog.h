#pragma once

// Ends the run at a deadline with a line written out beforehand, whatever the main thread is doing (painting,
// waiting on a lock, a file or a thread that never started): a POSIX timer delivers SIGALRM, and its handler needs
// no other thread, takes no lock and allocates nothing; it writes the line with write(2) and ends the process with
// _exit. One per process.

#include <chrono>
#include <ctime>
#include <string>

namespace keelfill::host {

class TimeoutWatchdog {
public:
    // What the deadline ends the run with: `line` on standard output, then `exitCode`.
    TimeoutWatchdog(std::string line, int exitCode);
    ~TimeoutWatchdog();
    TimeoutWatchdog(const TimeoutWatchdog&) = delete;
    TimeoutWatchdog& operator=(const TimeoutWatchdog&) = delete;

    // Sets the deadline `delay` from now, in place of any earlier one. False when no timer could be set, or the run
    // was claimed already: the run then ends only as its main thread ends it.
    bool arm(std::chrono::duration<double> delay);

    // The main thread ends the run itself from now on, and the watchdog stands down. Should the watchdog have got
    // there first, on another thread, this waits for it to end the process: nothing more may be written.
    void claim();

private:
    timer_t timer_{};
    bool haveTimer_ = false;
};

} // namespace keelfill::host
