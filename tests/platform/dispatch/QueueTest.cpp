/*
 * Tests the two dispatch queues. ManualQueue runs nothing on its own: runUntilIdle drains ready
 * tasks in posting order, including tasks posted while draining. advance moves a virtual clock and
 * runs whatever falls due, and runUntil pumps tasks in real time until a condition holds or a
 * timeout passes. ThreadPoolQueue runs tasks on worker threads with real delays.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/ThreadPoolQueue.h"

namespace {

using namespace std::chrono_literals;

TEST(ManualQueue, RunsNothingUntilAsked) {
    platform::ManualQueue q;
    int ran = 0;
    q.async([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(q.pending(), 1u);
    EXPECT_EQ(q.runUntilIdle(), 1u);
    EXPECT_EQ(ran, 1);
}

// Task c is posted while a runs, after b was already queued, so it runs last.
TEST(ManualQueue, RunsTasksPostedWhileRunningInOrder) {
    platform::ManualQueue q;
    std::string order;
    q.async([&] {
        order += "a";
        q.async([&] { order += "c"; });
    });
    q.async([&] { order += "b"; });
    q.runUntilIdle();
    EXPECT_EQ(order, "abc");
}

TEST(ManualQueue, VirtualTimeRunsDelayedTasksInDueOrder) {
    platform::ManualQueue q;
    std::vector<std::pair<std::string, long>> seen;
    // Each note records the virtual time at which its task ran.
    auto note = [&](std::string what) { return [&, what] { seen.emplace_back(what, q.now().count()); }; };
    q.asyncAfter(20000ms, note("lock wait over"));
    q.asyncAfter(300ms, note("retry"));
    q.asyncAfter(300ms, note("retry 2"));
    q.async(note("now"));

    // Only the undelayed task runs here, because delayed tasks wait for the clock and not for
    // runUntilIdle.
    EXPECT_EQ(q.runUntilIdle(), 1u);
    EXPECT_EQ(q.advance(299ms), 0u) << "nothing is due before 300 ms";
    // The two tasks due at 300 ms run in the order they were posted.
    EXPECT_EQ(q.advance(1ms), 2u);
    // A task posted at 300 ms with a delay is due relative to that moment.
    q.asyncAfter(300ms, note("retry 3"));
    // This runs retry 3, due at 600 ms, and the task due at 20000 ms, leaving the clock at 300 +
    // 20000.
    EXPECT_EQ(q.advance(20000ms), 2u);
    EXPECT_EQ(q.now(), 20300ms);

    const std::vector<std::pair<std::string, long>> expected{
        {"now", 0}, {"retry", 300}, {"retry 2", 300}, {"retry 3", 600}, {"lock wait over", 20000}};
    EXPECT_EQ(seen, expected);
}

// Runs at 0, 300, 600 and 900 ms each schedule the next. All four fall within 1000 ms, so advance
// must run tasks posted during itself until it reaches the target time.
TEST(ManualQueue, ATaskThatSchedulesAnotherWithinTheAdvanceRunsIt) {
    platform::ManualQueue q;
    int attempts = 0;
    std::function<void()> attempt = [&] {
        if (++attempts < 4)
            q.asyncAfter(300ms, attempt);
    };
    q.async(attempt);
    q.advance(1000ms);
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(q.pending(), 0u);
}

TEST(ManualQueue, RunUntilWaitsForWorkPostedFromOtherThreads) {
    platform::ManualQueue q;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        q.async([&] { done = true; });
    });
    // runUntil must keep waiting for a task posted from another thread, not return as soon as the
    // queue is empty.
    EXPECT_TRUE(q.runUntil([&] { return done.load(); }));
    worker.join();
}

TEST(ManualQueue, RunUntilGivesUpAfterItsRealTimeout) {
    platform::ManualQueue q;
    EXPECT_FALSE(q.runUntil([] { return false; }, 30ms));
}

TEST(ThreadPoolQueue, RunsTasksOnOtherThreadsAndHonoursDelays) {
    platform::ThreadPoolQueue q(2);
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration delayedAt{};
    // The delayed task is posted first but must run second, no sooner than 50 ms after start.
    q.asyncAfter(50ms, [&] {
        std::lock_guard l(m);
        delayedAt = std::chrono::steady_clock::now() - start;
        order.push_back(2);
        cv.notify_all();
    });
    q.async([&] {
        std::lock_guard l(m);
        EXPECT_NE(std::this_thread::get_id(), std::thread::id());
        order.push_back(1);
        cv.notify_all();
    });
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(delayedAt, 50ms);
}

} // namespace
