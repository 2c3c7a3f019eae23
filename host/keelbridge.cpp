// keelbridge: the browser's native-messaging host. Each message read from standard input is handed to the
// handler as one extension request; the message of its answer is written back in the same framing. The program
// ends when the browser closes the input.

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "platform/extension_items/NativeMessaging.h"
#include "safari-handler/SafariWebExtensionHandler.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "keelbridge: %s\n", why.c_str());
    return 1;
}

bool writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main() {
    namespace nm = platform::NativeMessaging;
    const nm::ByteSource input = [](char* buf, std::size_t size) -> long {
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buf, size);
            if (n < 0 && errno == EINTR)
                continue;
            return static_cast<long>(n);
        }
    };

    for (;;) {
        auto message = nm::read(input);
        if (!message)
            return fail(nm::message(message.error()));
        if (!*message)
            return 0; // the browser closed the pipe

        platform::Value userInfo = platform::Value::object();
        userInfo[std::string(platform::kExtensionMessageKey)] = std::move(**message);
        platform::RecordingExtensionContext context({platform::ExtensionItem{std::move(userInfo)}});
        keelbridge::SafariWebExtensionHandler().beginRequest(context);

        // The handler answers with one item whose user information holds the reply under the message key.
        const auto& completions = context.completions();
        if (completions.size() != 1 || completions.front().items.empty() || !completions.front().items[0].userInfo)
            return fail("the handler gave no answer");
        const auto& reply = *completions.front().items[0].userInfo;
        const auto found = reply.find(platform::kExtensionMessageKey);
        const auto frame = nm::frame(found != reply.end() ? *found : platform::Value());
        if (!frame)
            return fail("the answer is longer than 1 MiB");
        if (!writeAll(*frame))
            return fail("the answer could not be written");
    }
}
