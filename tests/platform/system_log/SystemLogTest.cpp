/*
 * Checks how a log record hides its argument according to its privacy, and that loggers hand
 * records to whichever sink is installed, so a test can read them back through a recording sink.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/system_log/SystemLog.h"

namespace {

TEST(SystemLog, PrivateArgumentsAreRedactedUnlessAskedFor) {
    const platform::LogRecord record{"com.velloran.autofill", "extension", platform::LogLevel::info,
                                     "save: ", "token=abc", platform::Privacy::privateText};
    EXPECT_EQ(record.rendered(false), "save: <private>");
    EXPECT_EQ(record.rendered(true), "save: token=abc");
    // The copy differs only in privacy, so it shows the argument even when redaction is asked for.
    auto open = record;
    open.privacy = platform::Privacy::publicText;
    EXPECT_EQ(open.rendered(false), "save: token=abc");
}

TEST(SystemLog, LoggersWriteToTheInstalledSink) {
    auto sink = std::make_shared<platform::RecordingLogSink>();
    platform::setLogSink(sink);
    // No privacy is passed here, yet the record checked below is private, so private is what a
    // logger assumes for an argument.
    platform::Logger("com.velloran.autofill", "extension").log(platform::LogLevel::info, "", "line one");
    platform::Logger::defaultLog().log(platform::LogLevel::defaultLevel, "fixed ", "arg", platform::Privacy::publicText);
    // Once the sink is removed, later lines no longer reach the recorder, which is why only two
    // records are counted.
    platform::setLogSink(nullptr);
    platform::Logger::defaultLog().log(platform::LogLevel::debug, "to syslog, not the sink");

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.velloran.autofill");
    EXPECT_EQ(records[0].category, "extension");
    EXPECT_EQ(records[0].argument, "line one");
    EXPECT_EQ(records[0].privacy, platform::Privacy::privateText);
    EXPECT_EQ(records[1].subsystem, "");
    EXPECT_EQ(records[1].rendered(false), "fixed arg");
}

} // namespace
