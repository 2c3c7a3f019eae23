/*
 * Checks how Signal calls its observers, which are held through the Connection that connect()
 * returns. Connections end when their Connection is destroyed, disconnected, or outlived by the
 * signal. A call may run while observers connect, disconnect, or destroy the signal's owner.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "autofill/support/Signal.h"

using keelfill::Signal;

TEST(Signal, CallsObserversInOrderUntilTheyDisconnect) {
    Signal<int> changed;
    std::vector<std::string> calls;
    // first is held for the whole test, so it hears calls 1 and 2 and stops only at the explicit
    // disconnect before call 3.
    auto first = changed.connect([&](int v) { calls.push_back("first " + std::to_string(v)); });
    {
        auto second = changed.connect([&](int v) { calls.push_back("second " + std::to_string(v)); });
        changed(1);
    } // second goes out of scope: disconnected
    changed(2);
    first.disconnect();
    changed(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "first 2"}));
    // Each connection was ended by scope or by disconnect(), so none remain counted.
    EXPECT_EQ(changed.observerCount(), 0u);
}

TEST(Signal, ObserversMayChangeTheListWhileItRuns) {
    Signal<> changed;
    std::vector<std::string> calls;
    Signal<>::Connection second, late;
    auto first = changed.connect([&] {
        calls.push_back("first");
        // The expected list has no "second" on either call, because this observer runs first and
        // disconnects it both times.
        second.disconnect(); // connected when the call began, but gone before its turn: not called
        if (!late.connected())
            late = changed.connect([&] { calls.push_back("late"); }); // waits for the next call
    });
    second = changed.connect([&] { calls.push_back("second"); });
    changed();
    changed();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "late"}));
}

TEST(Signal, ConnectionMayOutliveTheSignalAndTheOwnerMayGoDuringACall) {
    Signal<>::Connection kept;
    {
        Signal<> changed;
        kept = changed.connect([] {});
        EXPECT_TRUE(kept.connected());
    }
    EXPECT_FALSE(kept.connected());
    kept.disconnect(); // harmless

    struct Model {
        Signal<> changed;
    };
    auto model = std::make_unique<Model>();
    int calls = 0;
    auto a = model->changed.connect([&] {
        ++calls;
        // reset() destroys the Model and its Signal while that Signal is calling observers.
        model.reset(); // the owner goes away in the middle of its own notification
    });
    auto b = model->changed.connect([&] { ++calls; });
    model->changed();
    // Two calls means b still ran after the signal it belonged to was destroyed, since it was
    // connected when the call began.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(a.connected());
}
