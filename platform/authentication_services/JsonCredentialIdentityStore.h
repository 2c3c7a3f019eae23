#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/authentication_services/CredentialIdentityStore.h"

namespace platform {

// The Linux identity store: one JSON file, {"enabled": bool, "identities": [...]}, replaced atomically as a whole.
// The provider counts as enabled unless the file says "enabled": false. Completions run on the calling thread.
class JsonCredentialIdentityStore final : public CredentialIdentityStore {
public:
    explicit JsonCredentialIdentityStore(std::optional<std::filesystem::path> file);

    // $VELLORAN_STATE_DIR, else $XDG_STATE_HOME/keelfill, else ~/.local/state/keelfill; absent without either.
    static std::optional<std::filesystem::path> hostStateFolder();
    // "credential-identities.json" in the host's state folder.
    static std::optional<std::filesystem::path> defaultFile();

    void getCredentialIdentityStoreState(StateHandler completion) override;
    void replaceCredentialIdentities(std::vector<PasswordCredentialIdentity> identities,
                                     ReplaceHandler completion) override;
    void replaceCredentialIdentityEntries(std::vector<CredentialIdentity> identities,
                                          ReplaceHandler completion) override;

    // The identities the file holds now; nothing when the file is missing or unreadable.
    std::optional<std::vector<CredentialIdentity>> identities() const;

private:
    bool enabledLocked() const;
    std::optional<Error> writeLocked(const std::vector<CredentialIdentity>& identities);

    const std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
};

} // namespace platform
