#include "platform/dispatch/ThreadPoolQueue.h"

#include <algorithm>
#include <system_error>

#include "platform/SharedInstance.h"

namespace platform {

ThreadPoolQueue::ThreadPoolQueue(unsigned threads) : capacity_(threads ? threads : 1) {}

ThreadPoolQueue::~ThreadPoolQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void ThreadPoolQueue::async(Task task) {
    asyncAfter(std::chrono::milliseconds(0), std::move(task));
}

void ThreadPoolQueue::asyncAfter(std::chrono::milliseconds delay, Task task) {
    const auto due = std::chrono::steady_clock::now() + delay;
    {
        std::lock_guard lock(mutex_);
        if (idle_ == 0 && threads_.size() < capacity_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Out of threads: the running workers, or the caller below, take the task.
            }
        }
        if (!threads_.empty()) {
            tasks_.emplace(due, std::move(task));
            wake_.notify_one();
            return;
        }
    }
    std::this_thread::sleep_until(due);
    task();
}

void ThreadPoolQueue::work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            ++idle_;
            wake_.wait(lock);
            --idle_;
            continue;
        }
        const auto due = tasks_.begin()->first;
        if (due > std::chrono::steady_clock::now()) {
            ++idle_;
            wake_.wait_until(lock, due);
            --idle_;
            continue;
        }
        Task task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

namespace {
constinit SharedInstance<ThreadPoolQueue> poolSlot([]() -> std::shared_ptr<ThreadPoolQueue> {
    return std::make_shared<ThreadPoolQueue>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
});
} // namespace

std::shared_ptr<ThreadPoolQueue> workerPool() {
    return poolSlot.get();
}

void setWorkerPool(std::shared_ptr<ThreadPoolQueue> pool) {
    poolSlot.set(std::move(pool));
}

} // namespace platform
