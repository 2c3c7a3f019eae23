/*
 * Records each completed extension request in an in-memory context.
 */
#include "platform/extension_items/ExtensionItems.h"

namespace platform {

RecordingExtensionContext::RecordingExtensionContext(std::vector<InputItem> inputItems)
    : inputItems_(std::move(inputItems)) {}

const std::vector<InputItem>& RecordingExtensionContext::inputItems() const { return inputItems_; }

void RecordingExtensionContext::completeRequest(std::vector<ExtensionItem> returningItems,
                                                std::function<void(bool expired)> completionHandler) {
    completions_.push_back({std::move(returningItems), static_cast<bool>(completionHandler)});
    // The handler, when given, is called at once with expired false, after the completion is
    // recorded.
    if (completionHandler)
        completionHandler(false);
}

} // namespace platform
