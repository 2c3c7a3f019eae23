#include "autofill/support/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/dispatch/ThreadPoolQueue.h"

namespace keelfill::parallel {

namespace {

// One loop, shared with the helpers lent by the pool. A helper may start after the loop has ended (the pool was
// busy): it then finds every index taken and returns without touching the work, which may be gone by then.
struct Loop {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::exception_ptr failure;

    void run() {
        for (std::size_t i = next++; i < count; i = next++) {
            std::exception_ptr thrown;
            try {
                (*work)(i);
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (thrown && !failure)
                failure = thrown;
            if (++done == count)
                finished.notify_all();
        }
    }
};

} // namespace

void forEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0)
        return;
    const auto pool = count > 1 ? platform::workerPool() : nullptr;
    const std::size_t helpers = pool ? std::min<std::size_t>(count, std::min(pool->capacity(), 8u)) - 1 : 0;
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->work = &work;
    for (std::size_t h = 0; h < helpers && loop->next.load() < count; ++h)
        pool->async([loop] { loop->run(); });
    loop->run();
    std::unique_lock lock(loop->mutex);
    loop->finished.wait(lock, [&] { return loop->done == count; });
    if (loop->failure)
        std::rethrow_exception(loop->failure);
}

} // namespace keelfill::parallel
