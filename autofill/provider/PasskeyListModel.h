#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autofill/provider/ListMessage.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/PasskeyRecord.h"
#include "autofill/support/SecretBytes.h"
#include "autofill/support/Signal.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"

namespace keelfill {

// The passkey picker of one assertion request: it lists the passkeys the projection holds for the relying party
// once the gate is passed, asks the device owner as the relying party's preference says, signs the assertion
// with the picked passkey and completes the request. Owned by the view that shows it (a std::shared_ptr); used on
// the main thread only. Pending device-owner replies hold it weakly.
class PasskeyListModel final : public std::enable_shared_from_this<PasskeyListModel> {
public:
    using Message = ListMessage;

    PasskeyListModel(std::shared_ptr<AutofillSource> source,
                     std::shared_ptr<platform::CredentialProviderExtensionContext> context, std::string relyingParty,
                     Bytes clientDataHash, platform::UserVerificationPreference userVerification,
                     std::optional<std::vector<Bytes>> allowedCredentials);

    // ---- observed state; `changed` fires after every change
    std::vector<PasskeyRecord> records;
    std::optional<Message> message;
    bool isBusy = false;   // an assertion is being signed
    bool unlocked = false; // the gate was passed; nothing is listed or signed before
    Signal<> changed;

    // The relying party as the controller gave it (lower-cased there).
    const std::string& relyingParty() const { return relyingParty_; }

    // Availability, then the gate, then the list. Once per model; later calls do nothing.
    void load();
    // The user picked a passkey.
    void select(const PasskeyRecord& record);
    // The user dismissed the list: the request is cancelled (user cancelled).
    void cancel();
    // For a host that passed the gate itself: unlocks and lists without a message when nothing is found. The
    // owner counts as verified only after this model's own device-owner check.
    void loadBehindGate();

private:
    void render();
    void verifyThenAssert(const PasskeyRecord& record);
    void assertWith(const PasskeyRecord& record, bool userVerified);
    void setMessage(std::string text, bool isError);
    void notify() { changed(); }

    const std::shared_ptr<AutofillSource> source_;
    const std::shared_ptr<platform::CredentialProviderExtensionContext> context_;
    const std::string relyingParty_;
    const Bytes clientDataHash_;
    const platform::UserVerificationPreference userVerification_;
    const std::optional<std::vector<Bytes>> allowedCredentials_;
    bool verified_ = false; // the device owner confirmed during this request
    bool loaded_ = false;
};

} // namespace keelfill
