/*
 * Finds one workspace's credential by opening the sealed credentials file with the caller's key
 * and scanning its list. The file is opened again on every call, and nothing is cached between
 * calls.
 */
#include "autofill/store/WorkspaceCredentialStore.h"

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/support/Text.h"

namespace keelfill::WorkspaceCredentialStore {

std::optional<WorkspaceCredential> credential(std::optional<std::string_view> spaceId,
                                              std::span<const std::uint8_t> key) {
    // Checked before the path lookup so that an absent or empty id never opens the file.
    if (!spaceId || spaceId->empty())
        return std::nullopt;
    const auto file = AutofillPaths::credentials();
    if (!file)
        return std::nullopt;
    auto credentials = AutofillContainer::open<WorkspaceCredentials>(*file, key);
    if (!credentials || !credentials->workspaces)
        return std::nullopt;
    // Moving the match out is harmless because the decoded list is local to this call.
    for (auto& credential : *credentials->workspaces)
        if (credential.id && text::equal(*credential.id, *spaceId))
            return std::move(credential);
    return std::nullopt;
}

} // namespace keelfill::WorkspaceCredentialStore
