#pragma once

#include "platform/keychain/Keychain.h"

namespace platform {

// The user's keychain on Linux: items of the freedesktop Secret Service (GNOME Keyring, KWallet), reached through
// libsecret, with the attributes "service", "account" and, for items in a group, "accessGroup".
class SecretServiceKeychain final : public Keychain {
public:
    KeychainRead copyGenericPassword(const KeychainQuery& query) override;
    OSStatus updateGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) override;
    OSStatus addGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) override;
    OSStatus deleteGenericPassword(const KeychainQuery& query) override;
};

} // namespace platform
