#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { debug, info, defaultLevel, error, fault };
enum class Privacy { publicText, privateText };

// One message: a fixed text, then one argument that may be private (a private argument is redacted unless the
// user asked for private messages with $VELLORAN_LOG_PRIVATE=1).
struct LogRecord {
    std::string subsystem; // empty for the process's default log
    std::string category;
    LogLevel level = LogLevel::defaultLevel;
    std::string fixed;
    std::string argument;
    Privacy privacy = Privacy::privateText;

    // The text as it is shown: the private argument as "<private>" unless showPrivate.
    std::string rendered(bool showPrivate) const;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// The system log of this platform: syslog(3).
class SyslogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
};

// Keeps every record, for tests.
class RecordingLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// A log handle with a subsystem and a category; logDefault() is the process's default log.
class Logger {
public:
    Logger(std::string subsystem, std::string category);
    static const Logger& defaultLog();

    void log(LogLevel level, std::string_view fixed, std::string_view argument = {},
             Privacy privacy = Privacy::privateText) const;

private:
    std::string subsystem_;
    std::string category_;
};

// Where records go: syslog unless a test installed another sink (nullptr puts syslog back).
void setLogSink(std::shared_ptr<LogSink> sink);

} // namespace platform
