/*
 * Keeps the two capability switches in separate atomics, both on at start; capabilities() loads
 * each one separately, so a call that races setCapabilities may see one old value and one new one.
 */
#include "platform/authentication_services/Capabilities.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> passkeyRequests{true};
std::atomic<bool> oneTimeCodes{true};
} // namespace

Capabilities capabilities() {
    return Capabilities{passkeyRequests.load(), oneTimeCodes.load()};
}

void setCapabilities(Capabilities value) {
    passkeyRequests = value.passkeyRequests;
    oneTimeCodes = value.oneTimeCodes;
}

} // namespace platform
