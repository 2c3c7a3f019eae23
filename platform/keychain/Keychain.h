#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/SecretBytes.h"

namespace platform {

// Result codes of keychain calls, with the values the callers compare against.
using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecNotAvailable = -25291; // no keychain service to talk to
inline constexpr OSStatus errSecMissingEntitlement = -34018;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecIO = -36;

// A generic-password item is named by service and account, and optionally by an access group. A query without an
// access group matches an item of that service and account in any group.
struct KeychainQuery {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;
};

// Whether a stored item answers the query, under the rule above.
inline bool queryMatches(const KeychainQuery& query, const KeychainQuery& item) {
    return query.service == item.service && query.account == item.account &&
           (!query.accessGroup || query.accessGroup == item.accessGroup);
}

struct KeychainRead {
    OSStatus status = errSecItemNotFound;
    SecretBytes data; // the item's value; empty unless status is errSecSuccess
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // The value of the first item that matches, or errSecItemNotFound.
    virtual KeychainRead copyGenericPassword(const KeychainQuery& query) = 0;
    // Replaces the value of the item that matches; errSecItemNotFound when there is none (nothing is created).
    virtual OSStatus updateGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) = 0;
    // Creates an item; errSecDuplicateItem when one with the same service, account and group exists.
    virtual OSStatus addGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) = 0;
    // Removes the items that match; errSecItemNotFound when there are none.
    virtual OSStatus deleteGenericPassword(const KeychainQuery& query) = 0;

    // The keychain of this process: the file store under $VELLORAN_KEYCHAIN_DIR when that is set, else the Secret
    // Service. Chosen on first use unless a test installed another with setShared.
    static std::shared_ptr<Keychain> shared();
    static void setShared(std::shared_ptr<Keychain> keychain);
};

} // namespace platform
