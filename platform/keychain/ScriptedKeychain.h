#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/keychain/Keychain.h"

namespace platform {

// An in-memory keychain for tests. It records every call and lets a test answer any call with a status of its
// choice (errSecMissingEntitlement for the shared group, say) before the stored items are consulted.
class ScriptedKeychain final : public Keychain {
public:
    enum class Operation { copy, update, add, remove };
    struct Call {
        Operation operation;
        KeychainQuery query;
    };
    // Returns a status to answer the call with, or nothing to let the stored items answer it.
    using Script = std::function<std::optional<OSStatus>(Operation, const KeychainQuery&)>;

    void setScript(Script script);
    std::vector<Call> calls() const;

    KeychainRead copyGenericPassword(const KeychainQuery& query) override;
    OSStatus updateGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) override;
    OSStatus addGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) override;
    OSStatus deleteGenericPassword(const KeychainQuery& query) override;

private:
    struct Item {
        KeychainQuery key;
        SecretBytes data;
    };
    std::optional<OSStatus> intercept(Operation operation, const KeychainQuery& query);
    std::vector<Item>::iterator findLocked(const KeychainQuery& query);

    mutable std::mutex mutex_;
    Script script_;
    std::vector<Call> calls_;
    std::vector<Item> items_;
};

} // namespace platform
