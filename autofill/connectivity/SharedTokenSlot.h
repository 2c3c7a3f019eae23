#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "autofill/connectivity/SharedTokens.h"
#include "platform/keychain/Keychain.h"

namespace keelfill {

// The keychain item through which Keelfill and the containing application share one workspace's tokens: a
// generic password of the token service, with the credential's token slot as account, looked for first in the
// shared access group and then without a group. Keelfill reads and updates it; it never creates one.
namespace SharedTokenSlot {

inline constexpr std::string_view service = "com.velloran.passwordmanager.workspace-tokens";
inline constexpr std::string_view accessGroup = "K4WZ7Q2HPX.workspaceGroup";

struct Found {
    SharedTokens tokens;
};
struct Absent {};
struct Unavailable {};
// found: readable tokens with a non-empty access token; absent: nothing usable and nothing went wrong;
// unavailable: the keychain failed (other than item not found or missing entitlement) and nothing usable was found.
using ReadResult = std::variant<Found, Absent, Unavailable>;

platform::KeychainQuery baseQuery(std::string_view account, bool shared);

ReadResult readResult(std::string_view account);
// The tokens of a found slot, else nothing.
std::optional<SharedTokens> read(std::string_view account);
// Replaces the value of the existing item (shared first, then unshared). False when there is none or on error.
bool write(std::string_view account, const SharedTokens& tokens);

} // namespace SharedTokenSlot

} // namespace keelfill
