#pragma once

// Ends the run at a deadline with a line written out beforehand, whatever the main thread is doing (painting,
// waiting on a lock or a file): a POSIX timer delivers SIGALRM, and its handler needs no other thread, takes no lock
// and allocates nothing; it writes the line with write(2) and ends the process with _exit. One per process.

#include <chrono>
#include <ctime>
#include <string>

namespace keelfill::host {

class TimeoutWatchdog {
public:
    TimeoutWatchdog() = default;
    ~TimeoutWatchdog();
    TimeoutWatchdog(const TimeoutWatchdog&) = delete;
    TimeoutWatchdog& operator=(const TimeoutWatchdog&) = delete;

    // After `delay`, unless the run was claimed first, `line` goes to standard output and the process exits with
    // `exitCode`. False when no timer could be set: the run then ends only as its main thread ends it.
    bool arm(std::chrono::duration<double> delay, std::string line, int exitCode);

    // The main thread ends the run itself from now on, and the watchdog stands down. Should the watchdog have got
    // there first, on another thread, this waits for it to end the process: nothing more may be written.
    void claim();

private:
    timer_t timer_{};
    bool armed_ = false;
};

} // namespace keelfill::host
