/*
 * Holds the process's main and utility queues in two replaceable slots. Asking for the main queue
 * before one is set prints a message and aborts, while the utility slot's default comes from
 * workerPool().
 */
#include "platform/dispatch/Queue.h"

#include <cstdio>
#include <cstdlib>

#include "platform/SharedInstance.h"
#include "platform/dispatch/ThreadPoolQueue.h"

namespace platform {

namespace {
constinit SharedInstance<Queue> mainSlot([]() -> std::shared_ptr<Queue> {
    std::fputs("platform: the main queue was used before one was installed\n", stderr);
    std::abort();
});
constinit SharedInstance<Queue> utilitySlot([]() -> std::shared_ptr<Queue> { return workerPool(); });
} // namespace

Queue& mainQueue() {
    return *mainSlot.get();
}

void setMainQueue(std::shared_ptr<Queue> queue) {
    mainSlot.set(std::move(queue));
}

Queue& utilityQueue() {
    return *utilitySlot.get();
}

void setUtilityQueue(std::shared_ptr<Queue> queue) {
    utilitySlot.set(std::move(queue));
}

} // namespace platform
