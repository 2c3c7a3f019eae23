/*
 * Holds the process's identity store in one SharedInstance. shared() makes the JSON file store on
 * its default file at first use, and setShared replaces that store, with null bringing the default
 * back at the next call.
 */
#include "platform/authentication_services/CredentialIdentityStore.h"

#include "platform/SharedInstance.h"
#include "platform/authentication_services/JsonCredentialIdentityStore.h"

namespace platform {

namespace {
// constinit requires constant initialisation, so shared() works even when called from other static
// initialisers.
constinit SharedInstance<CredentialIdentityStore> sharedStore([]() -> std::shared_ptr<CredentialIdentityStore> {
    return std::make_shared<JsonCredentialIdentityStore>(JsonCredentialIdentityStore::defaultFile());
});
} // namespace

std::shared_ptr<CredentialIdentityStore> CredentialIdentityStore::shared() {
    return sharedStore.get();
}

void CredentialIdentityStore::setShared(std::shared_ptr<CredentialIdentityStore> store) {
    sharedStore.set(std::move(store));
}

} // namespace platform
