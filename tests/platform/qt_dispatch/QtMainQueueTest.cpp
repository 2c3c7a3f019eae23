/*
 * Checks that work posted to the Qt main queue from another thread runs on the thread running the
 * event loop, and that an immediate task runs before one posted earlier with a delay.
 */
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/qt/QtMainQueue.h"

namespace {

using namespace std::chrono_literals;

TEST(QtMainQueue, RunsWorkFromOtherThreadsOnTheEventLoopThread) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::QtMainQueue queue;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> seen;

    std::thread worker([&] {
        queue.asyncAfter(30ms, [&] {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            seen.push_back("later");
            app.quit();
        });
        queue.async([&] {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            seen.push_back("now");
        });
    });
    // A five-second guard ends the loop with status 1, so a delayed task that never runs fails the
    // exit-code check instead of hanging the test.
    QTimer::singleShot(5000, &app, [&] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "later"}));
}

} // namespace
