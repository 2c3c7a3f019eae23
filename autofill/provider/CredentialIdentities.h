#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "autofill/store/AutofillRecord.h"
#include "autofill/store/PasskeyRecord.h"
#include "autofill/store/RecordList.h"
#include "platform/authentication_services/CredentialTypes.h"

namespace keelfill {

// Publishes the records as the system's credential identities (its QuickType suggestions), replacing the whole
// set. A fingerprint of the last published set is kept in "identities.sha256" at the container root; while it
// matches and is at most a day old, nothing is replaced.
namespace CredentialIdentities {

inline constexpr std::string_view stampFileName = "identities.sha256";
inline constexpr std::chrono::seconds stampLifetime{86400};

// Returns at once; the work runs in the identity store's completions, on threads of its choosing.
// The records are shared with the caller, not copied.
void publish(RecordList records, std::vector<PasskeyRecord> passkeys);

// For each record with a non-empty password: one identity for its host and one for its lower-cased name (when not
// empty and not the host), in record order.
std::vector<platform::PasswordCredentialIdentity> passwordIdentities(const RecordList& records);
// Whether the identity is one that the record is published as, its password aside: the record's id, its user name (the
// empty text when it has none; the case counts) and, as the service, its host or its lower-cased name (the case aside).
bool publishes(const AutofillRecord& record, const platform::PasswordCredentialIdentity& identity);
// The fingerprint line of a passkey (it must have a relying party).
std::string passkeyLine(const PasskeyRecord& passkey);
// SHA-256, as 64 lower-case hexadecimal digits, over the sorted length-prefixed lines of the identities.
std::string fingerprint(const std::vector<platform::PasswordCredentialIdentity>& identities,
                        const std::vector<std::string>& passkeyLines);

} // namespace CredentialIdentities

} // namespace keelfill
