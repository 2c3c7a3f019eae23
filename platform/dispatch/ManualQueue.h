#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace platform {

// A queue that runs nothing by itself: the test runs it, on its own thread, and moves its virtual clock, so that
// delayed work (retries, time-outs) is tested without sleeping. Tasks may be posted from any thread.
class ManualQueue final : public Queue {
public:
    void async(Task task) override;
    void asyncAfter(std::chrono::milliseconds delay, Task task) override;

    // Runs every task that is due at the current virtual time, including the ones those tasks post.
    // Returns how many ran.
    std::size_t runUntilIdle();
    // Moves the virtual clock forward by delta, running each task when its due time is reached, in order.
    std::size_t advance(std::chrono::milliseconds delta);
    // For work that finishes on real threads: runs due tasks until done() holds, waiting (in real time, at most
    // realTimeout) for other threads to post more. Returns done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

    std::chrono::milliseconds now() const;
    // Tasks not yet run, due or not.
    std::size_t pending() const;

private:
    struct Key {
        std::chrono::milliseconds due;
        std::uint64_t sequence;
        bool operator<(const Key& other) const {
            return due < other.due || (due == other.due && sequence < other.sequence);
        }
    };
    bool runOneDue();

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::map<Key, Task> tasks_;
    std::chrono::milliseconds now_{0};
    std::uint64_t sequence_ = 0;
};

} // namespace platform
