/*
 * Reads the container key from the keychain, first in the shared access group, then with the group
 * cleared.
 */
#include "autofill/store/AutofillKeyStore.h"

#include "platform/keychain/Keychain.h"

namespace keelfill::AutofillKeyStore {

std::optional<SecretBytes> read() {
    const auto keychain = platform::Keychain::shared();
    if (!keychain)
        return std::nullopt;
    platform::KeychainQuery query{std::string(service), std::string(account), std::string(accessGroup)};
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Without a group, the second query matches the item in any access group.
        if (attempt == 1)
            query.accessGroup.reset();
        const auto found = keychain->copyGenericPassword(query);
        // A failed status or empty data moves on to the next attempt.
        if (found.status == platform::errSecSuccess && !found.data.empty())
            return SecretBytes(found.data.begin(), found.data.end());
    }
    return std::nullopt;
}

} // namespace keelfill::AutofillKeyStore
