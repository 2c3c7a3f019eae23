/*
 * Tests the handler in the test process, through a recording extension context and the recording
 * log sink that SetUp installs. Each test hands it input items and checks, through answer(), that
 * the handler completed the request exactly once with one item and no completion handler. The test
 * then compares that item's user information with the echo it expects, or reads the log records
 * the handler wrote.
 */
#include <gtest/gtest.h>

#include "platform/system_log/SystemLog.h"
#include "safari-handler/SafariWebExtensionHandler.h"

namespace {

using platform::ExtensionItem;
using platform::Value;

class Handler : public ::testing::Test {
protected:
    // Each test gets a fresh sink, so the records a test reads come only from its own requests;
    // TearDown sets the sink back to none.
    void SetUp() override { platform::setLogSink(log_); }
    void TearDown() override { platform::setLogSink(nullptr); }

    // Runs one request and returns the reply's user information.
    Value answer(std::vector<platform::InputItem> items) {
        platform::RecordingExtensionContext context(std::move(items));
        keelbridge::SafariWebExtensionHandler().beginRequest(context);
        EXPECT_EQ(context.completions().size(), 1u) << "completed exactly once";
        EXPECT_EQ(context.completions().front().items.size(), 1u);
        // The handler completes with items only, so the recorded completion must show that no
        // completion handler was passed.
        EXPECT_FALSE(context.completions().front().hadCompletionHandler);
        // A reply item without user information becomes null here, and null never equals the
        // expected object, so such a reply fails the comparison.
        return context.completions().front().items.front().userInfo.value_or(Value());
    }

    std::shared_ptr<platform::RecordingLogSink> log_ = std::make_shared<platform::RecordingLogSink>();
};

ExtensionItem itemWith(Value userInfo) { return ExtensionItem{std::move(userInfo)}; }

TEST_F(Handler, EchoesADictionaryUnderTheMessageKey) {
    const Value message = Value::parse(R"({"action":"fill","url":"https://example.com","n":[1,2.5,null,true]})");
    const Value reply = answer({itemWith({{"message", message}})});
    EXPECT_EQ(reply, Value({{"message", {{"echo", message}}}}));
    // Equality alone may not show key order, so the serialized texts are compared as well: an echo
    // that moved "url" before "action" fails here.
    EXPECT_EQ(reply["message"]["echo"].dump(), message.dump()) << "key order is kept";
}

TEST_F(Handler, EchoesAnyKindOfValue) {
    // The last value, Value(), is null, so its echo {"message":{"echo":null}} is the same reply
    // the handler gives when there is no message at all.
    for (const Value& message : {Value("text"), Value(42), Value::array({1, "two"}), Value(false), Value()})
        EXPECT_EQ(answer({itemWith({{"message", message}})}), Value({{"message", {{"echo", message}}}}))
            << message.dump();
}

TEST_F(Handler, AnswersNullWhenThereIsNoMessage) {
    const Value nullEcho = {{"message", {{"echo", nullptr}}}};
    struct Case {
        const char* what;
        std::vector<platform::InputItem> items;
    };
    // Each case stops incomingMessage at a different check. The second and third put a usable item
    // second to show it is not looked at, and "Message" misses because the key lookup is
    // case-sensitive.
    const std::vector<Case> cases{
        {"no input items", {}},
        {"first item without user information", {ExtensionItem{}, itemWith({{"message", 1}})}},
        {"first item of another kind", {platform::ForeignItem{"attachment"}, itemWith({{"message", 1}})}},
        {"user information that is not a dictionary", {itemWith(Value::array({"message"}))}},
        {"no message key", {itemWith({{"Message", 1}, {"other", 2}})}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.items), nullEcho) << c.what;
}

TEST_F(Handler, ReadsOnlyTheFirstItem) {
    EXPECT_EQ(answer({itemWith({{"message", "first"}}), itemWith({{"message", "second"}})}),
              Value({{"message", {{"echo", "first"}}}}));
}

TEST_F(Handler, LogsTheMessageAsAPrivateArgumentOfTheDefaultLog) {
    // Two requests: one with a message and one with no input items, whose description is the text
    // "nil".
    answer({itemWith({{"message", {{"password", "hunter2"}}}})});
    answer({});
    const auto records = log_->records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.subsystem, "");
        EXPECT_EQ(r.level, platform::LogLevel::defaultLevel);
        EXPECT_EQ(r.fixed, "Received message from browser.runtime.sendNativeMessage: ");
        EXPECT_EQ(r.privacy, platform::Privacy::privateText);
    }
    // The argument is the message dumped compactly, with no indentation and no spaces.
    EXPECT_EQ(records[0].argument, R"({"password":"hunter2"})");
    // Rendered without private text, the argument is replaced by "<private>"; rendered with it,
    // the second record shows "nil".
    EXPECT_EQ(records[0].rendered(false), "Received message from browser.runtime.sendNativeMessage: <private>");
    EXPECT_EQ(records[1].rendered(true), "Received message from browser.runtime.sendNativeMessage: nil");
}

} // namespace
