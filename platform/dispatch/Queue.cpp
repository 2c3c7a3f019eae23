#include "platform/dispatch/Queue.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/dispatch/ThreadPoolQueue.h"

namespace platform {

namespace {
std::mutex queuesMutex;
std::shared_ptr<Queue> mainSlot;
std::shared_ptr<Queue> utilitySlot;
} // namespace

Queue& mainQueue() {
    std::lock_guard lock(queuesMutex);
    if (!mainSlot) {
        std::fputs("platform: the main queue was used before one was installed\n", stderr);
        std::abort();
    }
    return *mainSlot;
}

void setMainQueue(std::shared_ptr<Queue> queue) {
    std::lock_guard lock(queuesMutex);
    mainSlot = std::move(queue);
}

Queue& utilityQueue() {
    std::lock_guard lock(queuesMutex);
    if (!utilitySlot)
        utilitySlot = std::make_shared<ThreadPoolQueue>(2);
    return *utilitySlot;
}

void setUtilityQueue(std::shared_ptr<Queue> queue) {
    std::lock_guard lock(queuesMutex);
    utilitySlot = std::move(queue);
}

} // namespace platform
