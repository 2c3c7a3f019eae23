#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "autofill/provider/ViewHost.h"
#include "autofill/store/AutofillRequest.h"
#include "autofill/store/AutofillSource.h"
#include "platform/authentication_services/CredentialProviderViewControllerBase.h"

namespace keelfill {

// The principal class of Keelfill. The AutoFill service makes one per extension start and sends it one entry point
// per request, on the main thread. Silent fills and refusals it finishes itself; every other request gets a view
// and a model that finish it.
class CredentialProviderViewController final : public platform::CredentialProviderViewControllerBase {
public:
    // The name the extension's principal-class setting refers to.
    static constexpr std::string_view registeredClassName = "CredentialProviderViewController";
    static constexpr ViewSize contentSize{480, 600};

    // Reads the container key at once (the source is made first). The host is the controller's view.
    explicit CredentialProviderViewController(std::shared_ptr<ViewHost> host);

    void loadView() override;
    void prepareCredentialList(const std::vector<platform::CredentialServiceIdentifier>& serviceIdentifiers) override;
    void prepareInterfaceToProvideCredential(const platform::PasswordCredentialIdentity& identity) override;
    void provideCredentialWithoutUserInteraction(const platform::PasswordCredentialIdentity& identity) override;
    void provideCredentialWithoutUserInteraction(const platform::CredentialRequest& request) override;
    void prepareInterfaceToProvideCredential(const platform::CredentialRequest& request) override;
    void prepareCredentialList(const std::vector<platform::CredentialServiceIdentifier>& serviceIdentifiers,
                               const platform::PasskeyCredentialRequestParameters& parameters) override;
    void prepareInterfaceForPasskeyRegistration(const platform::CredentialRequest& request) override;
    void prepareOneTimeCodeCredentialList(
        const std::vector<platform::CredentialServiceIdentifier>& serviceIdentifiers) override;

    // The request a service identifier stands for: its host when one can be read, else the identifier as an
    // application identifier; the empty request without one.
    static AutofillRequest request(const platform::CredentialServiceIdentifier* identifier);

private:
    // Builds the password picker, hosts it and starts it.
    void present(AutofillRequest request, std::optional<std::string> exactEntryId);
    void presentOneTimeCodes(AutofillRequest request, std::optional<std::string> exactEntryId);
    void mountAutofillList(const std::shared_ptr<AutofillListModel>& model);
    void mountPasskeyList(const std::shared_ptr<PasskeyListModel>& model);
    void showPasskeyList(std::string relyingParty, Bytes clientDataHash,
                         platform::UserVerificationPreference userVerification,
                         std::optional<std::vector<Bytes>> allowedCredentials);
    void refreshIdentities();

    const std::shared_ptr<AutofillSource> source_;
    const std::shared_ptr<ViewHost> host_;
};

} // namespace keelfill
