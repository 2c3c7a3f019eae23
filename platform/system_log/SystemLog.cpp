/*
 * Every Logger::log call builds a LogRecord from the logger's subsystem and category and hands it
 * to the shared sink, syslog unless replaced. The syslog sink rereads the environment switch on
 * each write, so private arguments are shown or redacted per message.
 */
#include "platform/system_log/SystemLog.h"

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "platform/SharedInstance.h"

namespace platform {

namespace {

bool showPrivate() {
    // Only exactly "1" reveals private arguments; any other value or none keeps them redacted.
    const char* value = std::getenv("VELLORAN_LOG_PRIVATE");
    return value && std::strcmp(value, "1") == 0;
}

constinit SharedInstance<LogSink> sharedSink([]() -> std::shared_ptr<LogSink> {
    return std::make_shared<SyslogSink>();
});

int priorityOf(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::defaultLevel:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    // Reached only for a level outside the enumerators, such as one cast from an integer.
    return LOG_NOTICE;
}

} // namespace

std::string LogRecord::rendered(bool showPrivateText) const {
    std::string text = fixed;
    // Fixed "open " with private "x" renders "open <private>"; an empty private argument adds
    // nothing.
    text += privacy == Privacy::privateText && !showPrivateText && !argument.empty() ? "<private>" : argument;
    return text;
}

void SyslogSink::write(const LogRecord& record) {
    std::string tag;
    // A category shows only with a subsystem: "[sub:cat] ", "[sub] ", or no tag at all.
    if (!record.subsystem.empty())
        tag = "[" + record.subsystem + (record.category.empty() ? "" : ":" + record.category) + "] ";
    const std::string text = tag + record.rendered(showPrivate());
    ::syslog(LOG_USER | priorityOf(record.level), "%s", text.c_str());
}

void RecordingLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> RecordingLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

const Logger& Logger::defaultLog() {
    static const Logger log("", "");
    return log;
}

void Logger::log(LogLevel level, std::string_view fixed, std::string_view argument, Privacy privacy) const {
    sharedSink.get()->write({subsystem_, category_, level, std::string(fixed), std::string(argument), privacy});
}

void setLogSink(std::shared_ptr<LogSink> sink) {
    sharedSink.set(std::move(sink));
}

} // namespace platform
