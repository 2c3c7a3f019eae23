#pragma once

// Shared by the credential provider's test programs: manual main and utility queues (virtual time, nothing runs
// until the test says so) and the trace lines written meanwhile.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/ManualQueue.h"
#include "platform/system_log/SystemLog.h"

namespace keelfill::test {

// What a save says once the workspace's session has expired.
inline constexpr const char* sessionExpiredText = "Your session with this workspace has expired. Open the Velloran "
                                                  "Password Manager app to sign in again, then retry.";

// Installs manual queues as the main and the utility queue for the life of the object.
struct ManualQueues {
    std::shared_ptr<platform::ManualQueue> main = std::make_shared<platform::ManualQueue>();
    std::shared_ptr<platform::ManualQueue> utility = std::make_shared<platform::ManualQueue>();

    ManualQueues() {
        platform::setMainQueue(main);
        platform::setUtilityQueue(utility);
    }
    ~ManualQueues() {
        platform::setMainQueue(nullptr);
        platform::setUtilityQueue(nullptr);
    }
    // Runs both queues until neither has anything due.
    void settle() const {
        while (main->runUntilIdle() + utility->runUntilIdle() > 0) {
        }
    }
};

// Collects the extension's trace lines (the system-log side of the trace) for the life of the object.
class TraceLines {
public:
    TraceLines() { platform::setLogSink(sink_); }
    ~TraceLines() { platform::setLogSink(nullptr); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& record : sink_->records())
            if (record.category == "extension")
                out.push_back(record.argument);
        return out;
    }
    bool has(std::string_view line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::size_t count(std::string_view prefix) const {
        const auto all = lines();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    // Fails the test when any line holds the text (a password, a key, a code).
    void expectNoneContains(std::string_view secret) const {
        for (const auto& line : lines())
            EXPECT_EQ(line.find(secret), std::string::npos) << "a trace line holds a secret";
    }

private:
    std::shared_ptr<platform::RecordingLogSink> sink_ = std::make_shared<platform::RecordingLogSink>();
};

} // namespace keelfill::test
