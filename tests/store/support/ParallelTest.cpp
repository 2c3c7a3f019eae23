#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "autofill/support/Parallel.h"
#include "platform/dispatch/ThreadPoolQueue.h"

using keelfill::parallel::forEach;

TEST(Parallel, EveryIndexRunsOnceAndAFailureComesBackAfterTheRest) {
    std::vector<std::atomic<int>> runs(1000);
    EXPECT_THROW(forEach(runs.size(),
                         [&](std::size_t i) {
                             ++runs[i];
                             if (i == 7 || i == 500)
                                 throw std::runtime_error("index failed");
                         }),
                 std::runtime_error);
    for (std::size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << "index " << i;
    forEach(0, [](std::size_t) { FAIL() << "no index to run"; });
}

TEST(Parallel, WorkNoWorkerTakesRunsOnTheCallingThread) {
    // A pool whose workers are held by tasks that wait for the loop to end: the loop must not wait for them, and the
    // helper it asked for, which starts only after the loop has returned, must find nothing left to do.
    auto pool = std::make_shared<platform::ThreadPoolQueue>(2);
    platform::setWorkerPool(pool);
    std::promise<void> release;
    const auto held = release.get_future().share();
    pool->async([held] { held.wait(); });
    pool->async([held] { held.wait(); });
    std::vector<std::thread::id> ranOn(64);
    forEach(ranOn.size(), [&](std::size_t i) { ranOn[i] = std::this_thread::get_id(); });
    release.set_value();
    std::promise<void> drained;
    pool->async([&drained] { drained.set_value(); });
    drained.get_future().wait();
    platform::setWorkerPool(nullptr);
    for (const auto& id : ranOn)
        EXPECT_EQ(id, std::this_thread::get_id());
    // Nested loops, as a loop's work may itself run one, finish the same way.
    std::atomic<int> inner{0};
    forEach(4, [&](std::size_t) { forEach(8, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 32);
}
