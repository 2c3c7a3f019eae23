/*
 * Stands in for the identity store by recording every call and holding its completion until a test
 * answers it. Calls only append under the mutex. answerState and answerReplacement release held
 * completions one at a time, oldest first, and run them outside the lock so a completion may call
 * the store again.
 */
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"

namespace platform {

void RecordingCredentialIdentityStore::getCredentialIdentityStoreState(StateHandler completion) {
    std::lock_guard lock(mutex_);
    // The count keeps growing as queries are answered, while pendingStateQueries falls back; three
    // queries and one answer give 3 and 2.
    ++stateQueries_;
    heldStates_.push_back(std::move(completion));
}

void RecordingCredentialIdentityStore::replaceCredentialIdentities(std::vector<PasswordCredentialIdentity> identities,
                                                                   ReplaceHandler completion) {
    std::lock_guard lock(mutex_);
    // The flag is false here and true in the entries version, recording which entry point a
    // replacement came through.
    Replacement replacement{false, {}};
    for (auto& identity : identities)
        replacement.identities.emplace_back(std::move(identity));
    replacements_.push_back(std::move(replacement));
    heldReplacements_.push_back(std::move(completion));
}

void RecordingCredentialIdentityStore::replaceCredentialIdentityEntries(std::vector<CredentialIdentity> identities,
                                                                        ReplaceHandler completion) {
    std::lock_guard lock(mutex_);
    replacements_.push_back({true, std::move(identities)});
    heldReplacements_.push_back(std::move(completion));
}

std::size_t RecordingCredentialIdentityStore::stateQueries() const {
    std::lock_guard lock(mutex_);
    return stateQueries_;
}

std::size_t RecordingCredentialIdentityStore::pendingStateQueries() const {
    std::lock_guard lock(mutex_);
    return heldStates_.size();
}

bool RecordingCredentialIdentityStore::answerState(CredentialIdentityStoreState state) {
    StateHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (heldStates_.empty())
            return false;
        handler = std::move(heldStates_.front());
        heldStates_.pop_front();
    }
    // An empty handler is still taken off the queue and counts as answered.
    if (handler)
        handler(state);
    return true;
}

std::vector<RecordingCredentialIdentityStore::Replacement> RecordingCredentialIdentityStore::replacements() const {
    std::lock_guard lock(mutex_);
    return replacements_;
}

std::size_t RecordingCredentialIdentityStore::pendingReplacements() const {
    std::lock_guard lock(mutex_);
    return heldReplacements_.size();
}

bool RecordingCredentialIdentityStore::answerReplacement(bool success, std::optional<Error> error) {
    ReplaceHandler handler;
    {
        std::lock_guard lock(mutex_);
        // With nothing held there is no handler to run, and the given error is dropped.
        if (heldReplacements_.empty())
            return false;
        handler = std::move(heldReplacements_.front());
        heldReplacements_.pop_front();
    }
    if (handler)
        handler(success, std::move(error));
    return true;
}

} // namespace platform
