#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/authentication_services/CredentialProviderExtensionContext.h"
#include "platform/authentication_services/CredentialTypes.h"

namespace platform {

// The base of a credential provider's principal class. The AutoFill service (the host program here) creates one
// instance, hands it the request's extension context and sends it exactly one entry point per request, on the
// main thread. Entry points a provider does not override do nothing.
class CredentialProviderViewControllerBase {
public:
    virtual ~CredentialProviderViewControllerBase() = default;

    const std::shared_ptr<CredentialProviderExtensionContext>& extensionContext() const { return extensionContext_; }
    void setExtensionContext(std::shared_ptr<CredentialProviderExtensionContext> context) {
        extensionContext_ = std::move(context);
    }

    virtual void loadView() {}

    // 1: passwords for these services (from the first generation).
    virtual void prepareCredentialList(const std::vector<CredentialServiceIdentifier>&) {}
    // 2: the interface for one chosen password identity.
    virtual void prepareInterfaceToProvideCredential(const PasswordCredentialIdentity&) {}
    // 3: fill a password identity without showing anything.
    virtual void provideCredentialWithoutUserInteraction(const PasswordCredentialIdentity&) {}
    // 4: the same for a generic request (passkey generation).
    virtual void provideCredentialWithoutUserInteraction(const CredentialRequest&) {}
    // 5: the interface for a generic request (passkey generation).
    virtual void prepareInterfaceToProvideCredential(const CredentialRequest&) {}
    // 6: passkeys for a relying party (passkey generation).
    virtual void prepareCredentialList(const std::vector<CredentialServiceIdentifier>&,
                                       const PasskeyCredentialRequestParameters&) {}
    // 7: create a passkey (passkey generation).
    virtual void prepareInterfaceForPasskeyRegistration(const CredentialRequest&) {}
    // 8: one-time codes for these services (one-time-code generation).
    virtual void prepareOneTimeCodeCredentialList(const std::vector<CredentialServiceIdentifier>&) {}

private:
    std::shared_ptr<CredentialProviderExtensionContext> extensionContext_;
};

} // namespace platform
