/*
 * Tests the device-owner authentication backends. ConfiguredDeviceOwner has a fixed mode
 * (unavailable, approve or deny) and posts its replies to the utility queue. ScriptedDeviceOwner
 * hands out one prepared reply per evaluation, either at once or held until the test releases it.
 * The into helper turns a reply into writes on an Answer, so each test checks success and the
 * error code afterwards.
 */
#include <gtest/gtest.h>

#include "platform/device_owner/DeviceOwner.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "platform/dispatch/ManualQueue.h"

namespace {

using namespace platform;

// success stays empty until a reply arrives, which lets tests tell "no reply yet" from a refusal.
struct Answer {
    std::optional<bool> success;
    std::int64_t code = 0;
};

AuthenticationContext::Reply into(Answer& answer) {
    return [&answer](bool ok, std::optional<Error> error) {
        answer.success = ok;
        answer.code = error ? error->code : 0;
    };
}

// A manual queue is installed so replies wait for runUntilIdle. It is reset to null at the end so
// later tests do not inherit it.
TEST(ConfiguredDeviceOwner, FailsClosedUnlessConfiguredAndRepliesOnTheUtilityQueue) {
    auto utility = std::make_shared<ManualQueue>();
    setUtilityQueue(utility);

    ConfiguredDeviceOwner unconfigured(ConfiguredDeviceOwner::Mode::unavailable);
    auto context = unconfigured.makeContext();
    std::optional<Error> why;
    EXPECT_FALSE(context->canEvaluatePolicy(policyDeviceOwnerAuthenticationWithBiometrics, &why));
    ASSERT_TRUE(why);
    EXPECT_EQ(why->code, LocalAuthenticationError::biometryNotAvailable);
    Answer refused;
    context->evaluatePolicy(policyDeviceOwnerAuthenticationWithBiometrics, "reason", into(refused));
    // EXPECT_FALSE on the optional checks that it holds no value yet.
    EXPECT_FALSE(refused.success); // not before the queue runs
    utility->runUntilIdle();
    EXPECT_EQ(refused.success, false);
    EXPECT_EQ(refused.code, LocalAuthenticationError::biometryNotAvailable);

    for (const auto& [mode, expected] : {std::pair{ConfiguredDeviceOwner::modeFromText("approve"), true},
                                         std::pair{ConfiguredDeviceOwner::modeFromText("deny"), false}}) {
        ASSERT_TRUE(mode);
        ConfiguredDeviceOwner owner(*mode);
        auto c = owner.makeContext();
        EXPECT_TRUE(c->canEvaluatePolicy(policyDeviceOwnerAuthenticationWithBiometrics, nullptr));
        Answer answer;
        c->evaluatePolicy(policyDeviceOwnerAuthenticationWithBiometrics, "reason", into(answer));
        // Dropping the context before the queue runs shows the queued reply can still be delivered
        // without it.
        c.reset(); // the reply does not need the context
        utility->runUntilIdle();
        EXPECT_EQ(answer.success, expected);
    }
    // Mode text that is not recognised gives no mode.
    EXPECT_FALSE(ConfiguredDeviceOwner::modeFromText("yes"));
    setUtilityQueue(nullptr);
}

// Two scripted replies meet three evaluations, so the third falls back to authenticationFailed.
// Each evaluation uses a fresh context, and the record numbers contexts so that the third is 3.
TEST(ScriptedDeviceOwner, TakesOneScriptedReplyPerEvaluationAndFailsClosedWhenTheScriptRunsOut) {
    ScriptedDeviceOwner owner;
    owner.setAvailable(true);
    owner.script({ScriptedDeviceOwner::Reply::refuse(LocalAuthenticationError::notInteractive),
                  ScriptedDeviceOwner::Reply::approve()});
    std::vector<Answer> answers(3);
    for (auto& answer : answers)
        owner.makeContext()->evaluatePolicy(1, "why", into(answer));
    EXPECT_EQ(answers[0].code, -1004);
    EXPECT_EQ(answers[1].success, true);
    EXPECT_EQ(answers[2].success, false);
    EXPECT_EQ(answers[2].code, LocalAuthenticationError::authenticationFailed);
    EXPECT_EQ(owner.contextsMade(), 3u);
    EXPECT_EQ(owner.evaluations().back().context, 3u);
}

TEST(ScriptedDeviceOwner, HeldRepliesWaitForTheTest) {
    ScriptedDeviceOwner owner;
    owner.setAvailable(true);
    owner.setDelivery(ScriptedDeviceOwner::Delivery::held);
    owner.script({ScriptedDeviceOwner::Reply::approve()});
    Answer answer;
    owner.makeContext()->evaluatePolicy(1, "why", into(answer));
    // With held delivery, the reply waits until releaseNext, which returns false once no replies
    // are left.
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(owner.heldReplies(), 1u);
    EXPECT_TRUE(owner.releaseNext());
    EXPECT_EQ(answer.success, true);
    EXPECT_FALSE(owner.releaseNext());
}

} // namespace
