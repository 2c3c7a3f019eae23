/*
 * Reads and updates the keychain item that holds one workspace's shared tokens. baseQuery builds a
 * generic-password query for the fixed service and the given account, adding the access group only
 * on the shared pass. readResult and write each try the shared query first and then the ungrouped
 * one; read reduces the three-way result to an optional.
 */
#include "autofill/connectivity/SharedTokenSlot.h"

namespace keelfill::SharedTokenSlot {

platform::KeychainQuery baseQuery(std::string_view account, bool shared) {
    platform::KeychainQuery query{std::string(service), std::string(account), std::nullopt};
    if (shared)
        query.accessGroup = std::string(accessGroup);
    return query;
}

ReadResult readResult(std::string_view account) {
    const auto keychain = platform::Keychain::shared();
    bool failed = false;
    // The first item that decodes with a non-empty access token wins. A shared item that fails to
    // decode still lets the ungrouped item be tried.
    for (const bool shared : {true, false}) {
        const auto answer = keychain->copyGenericPassword(baseQuery(account, shared));
        if (answer.status == platform::errSecSuccess) {
            const std::string_view text(reinterpret_cast<const char*>(answer.data.data()), answer.data.size());
            auto tokens = SharedTokens::decode(text);
            if (tokens && tokens->accessToken && !tokens->accessToken->empty())
                return Found{std::move(*tokens)};
        } else if (answer.status != platform::errSecItemNotFound &&
                   answer.status != platform::errSecMissingEntitlement) {
            // A real error is only remembered, not returned. A usable item from the other pass
            // still wins, so Unavailable means at least one error and nothing usable.
            failed = true;
        }
    }
    if (failed)
        return Unavailable{};
    return Absent{};
}

std::optional<SharedTokens> read(std::string_view account) {
    auto result = readResult(account);
    if (auto* found = std::get_if<Found>(&result))
        return std::move(found->tokens);
    return std::nullopt;
}

bool write(std::string_view account, const SharedTokens& tokens) {
    const auto json = tokens.encode();
    if (!json)
        return false;
    const auto keychain = platform::Keychain::shared();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(json->data()), json->size());
    // The ungrouped item is updated only when the shared update does not succeed; the first
    // success ends the write.
    for (const bool shared : {true, false})
        if (keychain->updateGenericPassword(baseQuery(account, shared), bytes) == platform::errSecSuccess)
            return true;
    return false;
}

} // namespace keelfill::SharedTokenSlot
