/*
 * Checks how DeviceOwnerCheck::confirm retries, gives up and reports, using a scripted device
 * owner whose clock reads the manual main queue, so advancing that queue is what releases timed
 * retries. The fixture installs the scripted owner as the shared one before each test and clears
 * it afterwards. Each test scripts replies, calls start, then runs or advances the main queue and
 * inspects three things: the recorded answers, the evaluations the owner saw and the trace lines.
 */
#include <gtest/gtest.h>

#include "autofill/provider/DeviceOwnerCheck.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "tests/provider/ProviderTestSupport.h"

namespace {

using namespace keelfill;
using namespace std::chrono_literals;
using platform::ScriptedDeviceOwner;
using Reply = ScriptedDeviceOwner::Reply;

class DeviceOwnerCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures the main queue pointer by value, so every evaluation is stamped with
        // manual-queue time starting at zero; that is what lets the first test expect exact times
        // of 0, 300, … 2700 ms.
        owner->setClock([q = queues.main] { return q->now(); });
        // confirm finds the owner only through this shared slot; TearDown resets it so no later
        // test reaches this fixture's owner.
        platform::DeviceOwner::setShared(owner);
    }
    void TearDown() override { platform::DeviceOwner::setShared(nullptr); }

    // Starts a confirmation and checks that it did not answer inside the call.
    void start() {
        DeviceOwnerCheck::confirm("Passkey autofill", [this](bool confirmed) { answers.push_back(confirmed); });
        // The completion is expected to be posted to the main queue, never run synchronously, so
        // nothing may be recorded yet.
        EXPECT_TRUE(answers.empty()) << "the completion ran inside confirm";
    }

    test::ManualQueues queues;
    test::TraceLines trace;
    std::shared_ptr<ScriptedDeviceOwner> owner = std::make_shared<ScriptedDeviceOwner>();
    std::vector<bool> answers;
};

TEST_F(DeviceOwnerCheckTest, NineRefusalsAsNotInteractiveThenASuccessAreRetriedEveryThreeTenthsOfASecond) {
    owner->setAvailable(true);
    // Ten replies in all: nine retryable -1004 refusals, then an approval; at 300 ms spacing the
    // tenth evaluation falls at 9 × 300 = 2700 ms, exactly the amount advanced below.
    std::vector<Reply> script(9, Reply::refuse(-1004));
    script.push_back(Reply::approve());
    owner->script(script);
    start();
    queues.main->runUntilIdle();
    EXPECT_EQ(owner->evaluations().size(), 1u); // the retry waits for the clock
    queues.main->advance(2700ms);
    EXPECT_EQ(answers, std::vector<bool>{true});

    const auto evaluations = owner->evaluations();
    ASSERT_EQ(evaluations.size(), 10u);
    for (std::size_t i = 0; i < evaluations.size(); ++i) {
        EXPECT_EQ(evaluations[i].at, std::chrono::milliseconds(300 * i));
        EXPECT_EQ(evaluations[i].reason, "Passkey autofill");
        EXPECT_EQ(evaluations[i].policy, 1);
    }
    // Matching counts of contexts and evaluations show that no context is reused between attempts.
    EXPECT_EQ(owner->contextsMade(), 10u); // a fresh context every time
    EXPECT_EQ(trace.count("device owner check"), 0u);
}

TEST_F(DeviceOwnerCheckTest, TenRefusalsAsNotInteractiveEndInARefusalTracedOnce) {
    owner->setAvailable(true);
    // An eleventh reply is scripted so a further retry would have something to consume; ten
    // seconds is far past the 2700 ms the retries need.
    owner->script(std::vector<Reply>(11, Reply::refuse(-1004)));
    start();
    queues.main->advance(10s);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(owner->evaluations().size(), 10u); // the tenth refusal is not retried
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"device owner check failed: -1004"});
}

TEST_F(DeviceOwnerCheckTest, AnyOtherRefusalEndsAtOnce) {
    owner->setAvailable(true);
    // The approval after -2 stays unconsumed, showing that only -1004 is retried.
    owner->script({Reply::refuse(-2), Reply::approve()});
    start();
    queues.main->runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{false});
    queues.main->advance(5s);
    EXPECT_EQ(owner->evaluations().size(), 1u);
    EXPECT_TRUE(trace.has("device owner check failed: -2"));
}

TEST_F(DeviceOwnerCheckTest, AContextThatCannotEvaluateAnswersFalseAfterConfirmReturned) {
    // With the context unable to evaluate, confirm must not evaluate at all, yet still answers
    // false through the queue rather than inline.
    owner->setAvailable(false, -7);
    EXPECT_FALSE(DeviceOwnerCheck::isAvailable());
    start();
    EXPECT_TRUE(owner->evaluations().empty());
    queues.main->runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"device owner check unavailable: -7"});
}

TEST_F(DeviceOwnerCheckTest, RepliesFromAnotherThreadComeBackOnTheMainQueue) {
    owner->setAvailable(true);
    // Held delivery keeps each reply until releaseNext, which runs on a separate thread; the
    // answer appears only once the main queue runs.
    owner->setDelivery(ScriptedDeviceOwner::Delivery::held);
    owner->script({Reply::approve()});
    start();
    std::thread system([this] { owner->releaseNext(); });
    system.join();
    EXPECT_TRUE(answers.empty());
    queues.main->runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

} // namespace
