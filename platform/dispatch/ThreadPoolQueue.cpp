#include "platform/dispatch/ThreadPoolQueue.h"

namespace platform {

ThreadPoolQueue::ThreadPoolQueue(unsigned threads) {
    for (unsigned i = 0; i < (threads ? threads : 1); ++i)
        threads_.emplace_back([this] { work(); });
}

ThreadPoolQueue::~ThreadPoolQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void ThreadPoolQueue::async(Task task) { asyncAfter(std::chrono::milliseconds(0), std::move(task)); }

void ThreadPoolQueue::asyncAfter(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    wake_.notify_one();
}

void ThreadPoolQueue::work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = tasks_.begin()->first;
        if (due > std::chrono::steady_clock::now()) {
            wake_.wait_until(lock, due);
            continue;
        }
        Task task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace platform
