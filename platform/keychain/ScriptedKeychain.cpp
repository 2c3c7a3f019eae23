/*
 * Keeps items in memory for tests, behind one mutex that every public method takes. Each operation
 * is first recorded in calls_ and then offered to the script. When the script returns a status,
 * that status is the operation's result and the items stay untouched. Otherwise the operation
 * works on items_, matching with queryMatches in insertion order.
 */
#include "platform/keychain/ScriptedKeychain.h"

#include <algorithm>

namespace platform {

void ScriptedKeychain::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<ScriptedKeychain::Call> ScriptedKeychain::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Must be called with mutex_ held. A call is recorded even when the script answers it.
std::optional<OSStatus> ScriptedKeychain::intercept(Operation operation, const KeychainQuery& query) {
    calls_.push_back({operation, query});
    return script_ ? script_(operation, query) : std::nullopt;
}

// The caller must hold mutex_. Returns the first match in insertion order.
std::vector<ScriptedKeychain::Item>::iterator ScriptedKeychain::findLocked(const KeychainQuery& query) {
    return std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return queryMatches(query, item.key); });
}

KeychainRead ScriptedKeychain::copyGenericPassword(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    if (auto status = intercept(Operation::copy, query))
        return {*status, {}};
    const auto it = findLocked(query);
    if (it == items_.end())
        return {errSecItemNotFound, {}};
    return {errSecSuccess, it->data};
}

OSStatus ScriptedKeychain::updateGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (auto status = intercept(Operation::update, query))
        return *status;
    const auto it = findLocked(query);
    if (it == items_.end())
        return errSecItemNotFound;
    it->data.assign(data.begin(), data.end());
    return errSecSuccess;
}

OSStatus ScriptedKeychain::addGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (auto status = intercept(Operation::add, query))
        return *status;
    // Compares the group exactly, unlike queryMatches, so adding a groupless item does not clash
    // with a grouped one.
    const bool duplicate = std::any_of(items_.begin(), items_.end(), [&](const Item& item) {
        return item.key.service == query.service && item.key.account == query.account &&
               item.key.accessGroup == query.accessGroup;
    });
    if (duplicate)
        return errSecDuplicateItem;
    items_.push_back({query, SecretBytes(data.begin(), data.end())});
    return errSecSuccess;
}

OSStatus ScriptedKeychain::deleteGenericPassword(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    if (auto status = intercept(Operation::remove, query))
        return *status;
    const auto before = items_.size();
    // Removes every match, so a query without a group deletes that service and account in every
    // group.
    std::erase_if(items_, [&](const Item& item) { return queryMatches(query, item.key); });
    return items_.size() == before ? errSecItemNotFound : errSecSuccess;
}

} // namespace platform
