#include "platform/dispatch/ThreadPoolQueue.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <openssl/crypto.h>

#include "platform/SharedInstance.h"

namespace platform {

ThreadPoolQueue::ThreadPoolQueue(unsigned threads) : capacity_(threads ? threads : 1) {}

ThreadPoolQueue::~ThreadPoolQueue() {
    shutDown();
}

void ThreadPoolQueue::shutDown() {
    std::vector<std::thread> workers;
    decltype(tasks_) dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
        for (auto& t : threads_)
            if (t.joinable())
                workers.push_back(std::move(t));
    }
    wake_.notify_all();
    for (auto& t : workers)
        t.join();
    // The dropped tasks go away here, outside the lock, in case letting one go gives this pool another.
}

void ThreadPoolQueue::async(Task task) {
    asyncAfter(std::chrono::milliseconds(0), std::move(task));
}

void ThreadPoolQueue::asyncAfter(std::chrono::milliseconds delay, Task task) {
    const auto due = std::chrono::steady_clock::now() + delay;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && idle_ == 0 && threads_.size() < capacity_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Out of threads: the running workers, or the caller below, take the task.
            }
        }
        if (stopping_)
            return;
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

// The default pool, for the exit handler below.
constinit std::weak_ptr<ThreadPoolQueue> defaultPool;

// Workers keep per-thread state of the crypto library (its error queue), which the library frees as each thread
// ends, but not once its own exit handler has run: a worker still alive then would leave its state behind. So the
// library is set up before the first default pool, and the default pool's workers are ended by a handler
// registered after the library's, which therefore runs before it.
void endDefaultPool() {
    if (auto pool = defaultPool.lock())
        pool->shutDown();
}

constinit SharedInstance<ThreadPoolQueue> poolSlot([]() -> std::shared_ptr<ThreadPoolQueue> {
    static std::once_flag registered;
    std::call_once(registered, [] {
        OPENSSL_init_crypto(0, nullptr);
        std::atexit(endDefaultPool);
    });
    auto pool = std::make_shared<ThreadPoolQueue>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    defaultPool = pool;
    return pool;
});

} // namespace

std::shared_ptr<ThreadPoolQueue> workerPool() {
    return poolSlot.get();
}

void setWorkerPool(std::shared_ptr<ThreadPoolQueue> pool) {
    poolSlot.set(std::move(pool));
}

} // namespace platform
