#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/authentication_services/CredentialTypes.h"

namespace platform {

struct CredentialIdentityStoreState {
    bool isEnabled = false; // the user turned the provider on as an AutoFill source
    bool supportsIncrementalUpdates = false;
};

// The system's set of credential identities, from which it offers QuickType suggestions. Every completion may run
// on any thread, and possibly before the call that started it returns.
class CredentialIdentityStore {
public:
    using StateHandler = std::function<void(CredentialIdentityStoreState state)>;
    using ReplaceHandler = std::function<void(bool success, std::optional<Error> error)>;

    virtual ~CredentialIdentityStore() = default;

    virtual void getCredentialIdentityStoreState(StateHandler completion) = 0;
    // Replaces the whole set with password identities (the call of systems without passkey support).
    virtual void replaceCredentialIdentities(std::vector<PasswordCredentialIdentity> identities,
                                             ReplaceHandler completion) = 0;
    // Replaces the whole set with identities of any kind (from the passkey generation of the system on).
    virtual void replaceCredentialIdentityEntries(std::vector<CredentialIdentity> identities,
                                                  ReplaceHandler completion) = 0;

    // The store of this process: the JSON file store in the host's state folder unless a test installed another.
    static std::shared_ptr<CredentialIdentityStore> shared();
    static void setShared(std::shared_ptr<CredentialIdentityStore> store);
};

} // namespace platform
