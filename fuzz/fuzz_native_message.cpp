// Native-message frames as a browser (or anything else on the pipe) may send them, through the handler and back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/extension_items/NativeMessaging.h"
#include "platform/system_log/SystemLog.h"
#include "safari-handler/SafariWebExtensionHandler.h"

namespace {
// Drops every log record, so the handler's logging costs nothing during runs.
struct QuietLog final : platform::LogSink {
    void write(const platform::LogRecord&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialised by a comma expression installs the sink once per process.
    static const bool quiet = (platform::setLogSink(std::make_shared<QuietLog>()), true);
    (void)quiet;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // Reads one frame after another from the same input, dropping each frame's bytes once it is
    // handled.
    while (!rest.empty()) {
        std::size_t used = 0;
        auto message = platform::NativeMessaging::parseFrame(rest, &used);
        // Stops at the first frame that does not parse, or parses to an empty result.
        if (!message || !*message)
            break;
        rest.remove_prefix(used);
        platform::Value userInfo = {{"message", std::move(**message)}};
        platform::RecordingExtensionContext context({platform::ExtensionItem{std::move(userInfo)}});
        keelbridge::SafariWebExtensionHandler().beginRequest(context);
        // Takes the reply from the first completion's first item and frames its "message" again.
        const auto& reply = *context.completions().at(0).items.at(0).userInfo;
        (void)platform::NativeMessaging::frame(reply["message"]);
    }
    return 0;
}
