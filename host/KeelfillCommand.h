#pragma once

// The command line of keelfill: which AutoFill request to send, and how to play the system and the user around it.

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/SecretBytes.h"
#include "platform/authentication_services/CredentialTypes.h"
#include "platform/device_owner/DeviceOwner.h"

namespace keelfill::host {

// The password list for these services (the first one is what the picker is for).
struct PasswordList {
    std::vector<platform::CredentialServiceIdentifier> services;
};
// The window for one login the user chose among the system's suggestions.
struct ChosenPassword {
    platform::PasswordCredentialIdentity identity;
};
// A fill without interface (a QuickType suggestion) of this identity.
struct SilentFill {
    platform::PasswordCredentialIdentity identity;
};
// A fill without interface of a credential request of any kind.
struct SilentRequest {
    platform::CredentialRequest request;
};
// The window for a credential request of any kind the user chose among the system's suggestions.
struct ChosenRequest {
    platform::CredentialRequest request;
};
// The passkeys of a relying party, to sign an assertion with.
struct PasskeyAssertion {
    platform::PasskeyCredentialRequestParameters parameters;
};
// The creation of a passkey.
struct PasskeyRegistration {
    platform::PasskeyCredentialRequest request;
};
// The one-time-code list for these services.
struct OneTimeCodeList {
    std::vector<platform::CredentialServiceIdentifier> services;
};

using Request = std::variant<PasswordList, ChosenPassword, SilentFill, SilentRequest, ChosenRequest, PasskeyAssertion,
                             PasskeyRegistration, OneTimeCodeList>;

// Something the host does in the request's window, as a user would.
struct UserAction {
    enum class Kind {
        press,           // a key: target is its name (return, escape, tab, space, up, down)
        click,           // a button: target is the name it shows
        chooseWorkspace, // a workspace, in the chooser or in a form's workspace picker: target is its name
        type,            // a form field: target is its label, text what goes in (for a picker, the row to choose)
        selectRow,       // a row of a list: target is the name it shows
    };
    Kind kind;
    std::string target;
    platform::SecretString text{};
};

struct Command {
    Request request;
    std::optional<platform::ConfiguredDeviceOwner::Mode> deviceOwner; // unset: the device cannot evaluate
    bool offscreen = false;
    bool reveal = false;
    bool showQtMessages = false;
    std::vector<UserAction> actions; // in the order given
    std::optional<std::string> screenshot;
    bool screenshotEach = false; // one picture when the window shows and one after each action
    std::optional<double> timeoutSeconds;
};

// The parsed command, or the text of a usage error.
std::expected<Command, std::string> parseCommand(const std::vector<std::string>& arguments);

// The Qt key of a key name that --press takes, 0 for any other name.
int keyCode(const std::string& name);

// The file of the n-th picture of a run that takes one per step: "shot.png" gives "shot-0.png", "shot-1.png"...
std::string numberedPicture(const std::string& file, int n);

extern const char* const usage;

} // namespace keelfill::host
