#pragma once

#include <string_view>

#include "platform/extension_items/ExtensionItems.h"

namespace keelbridge {

// The principal class of Keelbridge: answers each native message of the browser extension with an echo of it.
// It keeps no state; one instance serves one request.
class SafariWebExtensionHandler {
public:
    // The name the extension's configuration registers the principal class under.
    static constexpr std::string_view principalClassName = "Keelbridge.SafariWebExtensionHandler";

    SafariWebExtensionHandler() = default;

    // Logs the message and completes the request, exactly once, before returning.
    void beginRequest(platform::ExtensionContext& context) const;
};

} // namespace keelbridge
