/*
 * Gives the process one keychain held in a SharedInstance, whose factory picks the implementation
 * from the environment.
 */
#include "platform/keychain/Keychain.h"

#include <cstdlib>

#include "platform/SharedInstance.h"
#include "platform/keychain/FileKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"

namespace platform {

namespace {
// A set, non-empty directory variable selects the file store in that folder; otherwise the Secret
// Service keychain is used.
constinit SharedInstance<Keychain> sharedKeychain([]() -> std::shared_ptr<Keychain> {
    if (const char* dir = std::getenv("VELLORAN_KEYCHAIN_DIR"); dir && *dir)
        return std::make_shared<FileKeychain>(dir);
    return std::make_shared<SecretServiceKeychain>();
});
} // namespace

std::shared_ptr<Keychain> Keychain::shared() {
    return sharedKeychain.get();
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
    sharedKeychain.set(std::move(keychain));
}

} // namespace platform
