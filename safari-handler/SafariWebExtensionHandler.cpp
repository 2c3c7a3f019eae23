#include "safari-handler/SafariWebExtensionHandler.h"

#include "platform/system_log/SystemLog.h"

namespace keelbridge {

namespace {

// The message is whatever the first input item's user information holds under the message key; anything else
// (no items, another kind of item, no user information, no such key) means there is none.
std::optional<platform::Value> incomingMessage(const platform::ExtensionContext& context) {
    const auto& items = context.inputItems();
    if (items.empty())
        return std::nullopt;
    const auto* item = std::get_if<platform::ExtensionItem>(&items.front());
    if (!item || !item->userInfo || !item->userInfo->is_object())
        return std::nullopt;
    const auto found = item->userInfo->find(platform::kExtensionMessageKey);
    if (found == item->userInfo->end())
        return std::nullopt;
    return *found;
}

} // namespace

void SafariWebExtensionHandler::beginRequest(platform::ExtensionContext& context) const {
    const auto message = incomingMessage(context);

    // The message can carry whatever the page handed the extension, credentials included, so it is logged as a
    // private argument: redacted unless the user asked for private log text.
    const std::string description =
        message ? message->dump(-1, ' ', false, platform::Value::error_handler_t::replace) : "nil";
    platform::Logger::defaultLog().log(platform::LogLevel::defaultLevel,
                                       "Received message from browser.runtime.sendNativeMessage: ", description,
                                       platform::Privacy::privateText);

    platform::Value reply = platform::Value::object();
    reply[std::string(platform::kExtensionMessageKey)] = {{"echo", message.value_or(platform::Value())}};
    context.completeRequest({platform::ExtensionItem{std::move(reply)}});
}

} // namespace keelbridge
