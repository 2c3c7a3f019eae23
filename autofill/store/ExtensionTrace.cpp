/*
 * Sends each trace line to the system log and then appends it, time-stamped, to the container's
 * trace file. The system log receives the message even when there is no container root or its
 * folder cannot be made; the append passes sizeLimit so the file is started afresh once it has
 * grown past it.
 */
#include "autofill/store/ExtensionTrace.h"

#include <chrono>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "autofill/store/AutofillKeyStore.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"
#include "platform/system_log/SystemLog.h"

namespace keelfill::ExtensionTrace {

namespace {

// Built once on first use; a function-local static is initialised thread-safely.
const platform::Logger& logger() {
    static const platform::Logger log{std::string(AutofillKeyStore::service), std::string(logCategory)};
    return log;
}

std::string timeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

} // namespace

void Step(std::string_view message) {
    logger().log(platform::LogLevel::info, "", message, platform::Privacy::privateText);

    const auto& root = AutofillPaths::root();
    if (!root || !ContainerFiles::createFolders(*root))
        return;
    std::string line = timeStamp();
    line.append(" ").append(message).append("\n");
    ContainerFiles::append(*root / fileName, line, static_cast<std::uintmax_t>(sizeLimit));
}

} // namespace keelfill::ExtensionTrace
