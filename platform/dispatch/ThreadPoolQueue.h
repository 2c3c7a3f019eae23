#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform {

// Up to a fixed number of worker threads, each started when a task finds no idle worker; delayed tasks wait on the
// clock. A worker that cannot be started (the process is out of threads) is not an error: the workers already
// running take the task, and when there are none the task runs on the calling thread, after its delay, so that
// queued work is never lost. Pending tasks are dropped on destruction.
class ThreadPoolQueue final : public Queue {
public:
    explicit ThreadPoolQueue(unsigned threads);
    ~ThreadPoolQueue() override;

    void async(Task task) override;
    void asyncAfter(std::chrono::milliseconds delay, Task task) override;

    // The most workers this pool runs at once.
    unsigned capacity() const { return capacity_; }

    // Drops the pending tasks and waits for the workers to end; tasks given afterwards are dropped too. The
    // destructor does the same.
    void shutDown();

private:
    void work();

    const unsigned capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Ordered by due time, then by arrival, so tasks due together run in the order they came.
    std::multimap<std::chrono::steady_clock::time_point, Task> tasks_;
    bool stopping_ = false;
    unsigned idle_ = 0;
    std::vector<std::thread> threads_;
};

// The process's one pool of worker threads, as many as there are processors and never more than eight: the
// utility queue runs on it unless another was installed, and parallel loops lend its workers. A program that must
// wait for its background work before it ends installs a pool of its own here and drops it at the end.
std::shared_ptr<ThreadPoolQueue> workerPool();
void setWorkerPool(std::shared_ptr<ThreadPoolQueue> pool);

} // namespace platform
