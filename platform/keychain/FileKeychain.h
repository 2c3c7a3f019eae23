#pragma once

#include <filesystem>
#include <optional>

#include "platform/keychain/Keychain.h"

namespace platform {

// A keychain kept in a folder: one 0600 file per item, replaced atomically, so that several processes can share
// it (the containing application's stand-ins write it, Keelfill reads and updates it).
class FileKeychain final : public Keychain {
public:
    explicit FileKeychain(std::filesystem::path folder);

    KeychainRead copyGenericPassword(const KeychainQuery& query) override;
    OSStatus updateGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) override;
    OSStatus addGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) override;
    OSStatus deleteGenericPassword(const KeychainQuery& query) override;

private:
    struct Found {
        std::filesystem::path file;
        KeychainQuery item;
        SecretBytes data;
    };
    // Items matching the query, in a stable order (the item without a group first, then by group).
    std::vector<Found> find(const KeychainQuery& query, OSStatus& status) const;
    std::filesystem::path fileFor(const KeychainQuery& item) const;
    OSStatus write(const std::filesystem::path& file, const KeychainQuery& item, std::span<const std::uint8_t> data);

    std::filesystem::path folder_;
};

} // namespace platform
