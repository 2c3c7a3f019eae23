#pragma once

#include <deque>
#include <mutex>

#include "platform/authentication_services/CredentialIdentityStore.h"

namespace platform {

// An identity store for tests. It records every call and holds every completion until the test answers it, so
// that the order of events around a completion can be checked. Callable from any thread; completions run on the
// thread that answers them.
class RecordingCredentialIdentityStore final : public CredentialIdentityStore {
public:
    struct Replacement {
        bool entries = false; // replaceCredentialIdentityEntries (true) or replaceCredentialIdentities (false)
        std::vector<CredentialIdentity> identities;
    };

    void getCredentialIdentityStoreState(StateHandler completion) override;
    void replaceCredentialIdentities(std::vector<PasswordCredentialIdentity> identities,
                                     ReplaceHandler completion) override;
    void replaceCredentialIdentityEntries(std::vector<CredentialIdentity> identities,
                                          ReplaceHandler completion) override;

    std::size_t stateQueries() const;        // every query made
    std::size_t pendingStateQueries() const; // queries not yet answered
    // Answers the oldest held state query. False when none is held.
    bool answerState(CredentialIdentityStoreState state);

    std::vector<Replacement> replacements() const; // every replacement made, in order
    std::size_t pendingReplacements() const;
    // Answers the oldest held replacement. False when none is held.
    bool answerReplacement(bool success, std::optional<Error> error = std::nullopt);

private:
    mutable std::mutex mutex_;
    std::size_t stateQueries_ = 0;
    std::deque<StateHandler> heldStates_;
    std::vector<Replacement> replacements_;
    std::deque<ReplaceHandler> heldReplacements_;
};

} // namespace platform
