#include "platform/keychain/Keychain.h"

#include <cstdlib>
#include <mutex>

#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<Keychain>& sharedSlot() {
    static std::shared_ptr<Keychain> slot;
    return slot;
}
} // namespace

std::shared_ptr<Keychain> Keychain::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) {
        if (const char* dir = std::getenv("VELLORAN_KEYCHAIN_DIR"); dir && *dir)
            slot = std::make_shared<FileKeychain>(dir);
        else
            slot = std::make_shared<SecretServiceKeychain>();
    }
    return slot;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(keychain);
}

} // namespace platform
