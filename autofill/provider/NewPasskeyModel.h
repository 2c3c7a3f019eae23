#pragma once

#include <memory>
#include <string>
#include <vector>

#include "autofill/provider/PasskeyRegistrationRequest.h"
#include "autofill/provider/VaultOption.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/SpaceEntry.h"
#include "autofill/store/WorkspaceCredential.h"
#include "autofill/support/Signal.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"

namespace keelfill {

// The passkey registration form: the workspaces and vaults that can take a passkey, the device-owner check the
// relying party asks for, the creation through the library, the save into the chosen vault and the completion
// of the request. Made and owned by the new-passkey view (a std::shared_ptr); main thread only; its pending work
// holds it weakly.
class NewPasskeyModel final : public std::enable_shared_from_this<NewPasskeyModel> {
public:
    // Stores the three; reads and starts nothing.
    NewPasskeyModel(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                    std::shared_ptr<platform::CredentialProviderExtensionContext> context);

    // ---- observed state; `changed` fires after every change the model makes. The form writes `name` and
    // `showingAlert` directly and the two choices through their setters.
    std::string name;
    bool isSaving = false;
    bool showingAlert = false;
    std::string alertTitle;
    std::string alertMessage;
    std::vector<SpaceEntry> spaces;
    std::vector<VaultOption> vaults;
    Signal<> changed;

    const std::string& selectedSpaceId() const { return selectedSpaceId_; }
    // Another workspace reloads the vaults; the same one changes nothing.
    void setSelectedSpaceId(std::string spaceId);
    const std::string& selectedVaultId() const { return selectedVaultId_; }
    void setSelectedVaultId(std::string vaultId);

    const PasskeyRegistrationRequest& request() const { return request_; }

    // Proposes the name and lists what can take the passkey. Once per model.
    void start();
    // Verifies the owner as asked, creates the passkey, saves it and completes the request, or shows an alert.
    void save();
    // The user closed the form: the request is cancelled (user cancelled).
    void cancel();

private:
    // Where a save goes, fixed when the save starts.
    struct Destination {
        SpaceEntry entry;
        VaultOption vault;
        WorkspaceCredential credential;
        SecretBytes key;
    };

    void loadVaults();
    void fail(std::string title, std::string message);
    void create(Destination destination, bool userVerified);
    void notify() { changed(); }

    const std::shared_ptr<AutofillSource> source_;
    const PasskeyRegistrationRequest request_;
    const std::shared_ptr<platform::CredentialProviderExtensionContext> context_;
    std::string selectedSpaceId_;
    std::string selectedVaultId_;
    bool started_ = false;
};

} // namespace keelfill
