#include "platform/authentication_services/CredentialIdentityStore.h"

#include <mutex>

#include "platform/authentication_services/JsonCredentialIdentityStore.h"

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<CredentialIdentityStore>& sharedSlot() {
    static std::shared_ptr<CredentialIdentityStore> slot;
    return slot;
}
} // namespace

std::shared_ptr<CredentialIdentityStore> CredentialIdentityStore::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<JsonCredentialIdentityStore>(JsonCredentialIdentityStore::defaultFile());
    return slot;
}

void CredentialIdentityStore::setShared(std::shared_ptr<CredentialIdentityStore> store) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(store);
}

} // namespace platform
