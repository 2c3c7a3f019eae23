/*
 * Keeps tasks in a map ordered by virtual due time, then by post order. They run only when the
 * test calls runUntilIdle, advance or runUntil; posting only adds a task and signals waiters.
 */
#include "platform/dispatch/ManualQueue.h"

namespace platform {

void ManualQueue::async(Task task) { asyncAfter(std::chrono::milliseconds(0), std::move(task)); }

void ManualQueue::asyncAfter(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        // Negative delays become zero, so no task is ever due before the current virtual time, and
        // sequence_ keeps same-time tasks in posting order.
        const auto due = now_ + (delay.count() > 0 ? delay : std::chrono::milliseconds(0));
        tasks_.emplace(Key{due, sequence_++}, std::move(task));
    }
    posted_.notify_all();
}

bool ManualQueue::runOneDue() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || tasks_.begin()->first.due > now_)
            return false;
        // The task runs after the lock is released, so it may post to this queue itself.
        task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
    }
    task();
    return true;
}

std::size_t ManualQueue::runUntilIdle() {
    std::size_t ran = 0;
    while (runOneDue())
        ++ran;
    return ran;
}

std::size_t ManualQueue::advance(std::chrono::milliseconds delta) {
    std::chrono::milliseconds target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + delta;
    }
    std::size_t ran = runUntilIdle();
    // Steps the clock to each due time in turn, up to target. For example, from 0, advance(100)
    // with tasks due at 30 and 70 sets now to 30 and runs, then 70 and runs, then stops at 100.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty() || tasks_.begin()->first.due > target) {
                now_ = target;
                break;
            }
            now_ = tasks_.begin()->first.due;
        }
        ran += runUntilIdle();
    }
    return ran + runUntilIdle();
}

bool ManualQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        runUntilIdle();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        // Waits until another thread posts a task that is already due, or until the real deadline
        // passes. Tasks due in the virtual future do not end the wait.
        const bool due = posted_.wait_until(lock, deadline, [&] {
            return !tasks_.empty() && tasks_.begin()->first.due <= now_;
        });
        if (!due) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

std::chrono::milliseconds ManualQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

} // namespace platform
