#pragma once

// The command line of keelfill: which AutoFill request to send, and how to play the system and the user around it.

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/authentication_services/CredentialTypes.h"
#include "platform/device_owner/DeviceOwner.h"

namespace keelfill::host {

// The password list for these services (the first one is what the picker is for).
struct PasswordList {
    std::vector<platform::CredentialServiceIdentifier> services;
};
// The one-time-code list for these services.
struct OneTimeCodeList {
    std::vector<platform::CredentialServiceIdentifier> services;
};
// A fill without interface (a QuickType suggestion) of this identity.
struct SilentFill {
    platform::PasswordCredentialIdentity identity;
};
// The passkeys of a relying party, to sign an assertion with.
struct PasskeyAssertion {
    platform::PasskeyCredentialRequestParameters parameters;
};
// The creation of a passkey.
struct PasskeyRegistration {
    platform::PasskeyCredentialRequest request;
};

using Request = std::variant<PasswordList, OneTimeCodeList, SilentFill, PasskeyAssertion, PasskeyRegistration>;

// What the host does once the request's window is on screen, as a user would.
struct UserAction {
    enum class Kind { selectRow, pressReturn, pressEscape };
    Kind kind;
    std::string rowName; // selectRow: the first row showing this name
};

struct Command {
    Request request;
    std::optional<platform::ConfiguredDeviceOwner::Mode> deviceOwner; // unset: the device cannot evaluate
    bool offscreen = false;
    bool reveal = false;
    std::optional<UserAction> action;
    std::optional<std::string> screenshot;
    std::optional<double> timeoutSeconds;
};

// The parsed command, or the text of a usage error.
std::expected<Command, std::string> parseCommand(const std::vector<std::string>& arguments);

extern const char* const usage;

} // namespace keelfill::host
