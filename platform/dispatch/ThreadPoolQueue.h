#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform {

// A fixed set of worker threads; delayed tasks wait on the clock. Pending tasks are dropped on destruction.
class ThreadPoolQueue final : public Queue {
public:
    explicit ThreadPoolQueue(unsigned threads);
    ~ThreadPoolQueue() override;

    void async(Task task) override;
    void asyncAfter(std::chrono::milliseconds delay, Task task) override;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    // Ordered by due time, then by arrival, so tasks due together run in the order they came.
    std::multimap<std::chrono::steady_clock::time_point, Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace platform
