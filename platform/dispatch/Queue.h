#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

using Task = std::function<void()>;

// A place to run work: the main queue (the one thread that owns models and views) or a background queue.
// Both calls may be made from any thread.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(Task task) = 0;
    virtual void asyncAfter(std::chrono::milliseconds delay, Task task) = 0;
};

// The main queue: the Qt event loop in the programs, a manual queue in tests. Using it before one is installed is
// a programming error and stops the process.
Queue& mainQueue();
void setMainQueue(std::shared_ptr<Queue> queue);

// The utility-priority background queue: the process's worker pool unless another was installed.
Queue& utilityQueue();
void setUtilityQueue(std::shared_ptr<Queue> queue);

} // namespace platform
