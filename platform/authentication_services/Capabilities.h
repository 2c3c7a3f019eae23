#pragma once

namespace platform {

// What the running system offers a credential provider beyond the first generation. Linux offers everything;
// tests switch features off to play an older system.
struct Capabilities {
    // Generic credential requests, passkey requests and identities, replacing identities of every kind at once
    // (the macOS 14 generation).
    bool passkeyRequests = true;
    // One-time-code requests, identities and credentials (the macOS 15 generation).
    bool oneTimeCodes = true;
};

// Callable from any thread.
Capabilities capabilities();
void setCapabilities(Capabilities capabilities);

} // namespace platform
