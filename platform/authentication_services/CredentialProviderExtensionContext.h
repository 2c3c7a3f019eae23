#pragma once

#include <functional>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/authentication_services/CredentialTypes.h"

namespace platform {

// How a request ends: one credential, or a cancellation.
using RequestOutcome = std::variant<PasswordCredential, OneTimeCodeCredential, PasskeyAssertionCredential,
                                    PasskeyRegistrationCredential, Error>;

// The request a provider is answering. Exactly one outcome counts; the system may call the completion handler on
// any thread, and tells through `expired` whether the request had already gone away.
class CredentialProviderExtensionContext {
public:
    using CompletionHandler = std::function<void(bool expired)>;

    virtual ~CredentialProviderExtensionContext() = default;

    virtual void completeRequest(PasswordCredential credential, CompletionHandler completionHandler = {}) = 0;
    virtual void completeOneTimeCodeRequest(OneTimeCodeCredential credential,
                                            CompletionHandler completionHandler = {}) = 0;
    virtual void completeAssertionRequest(PasskeyAssertionCredential credential,
                                          CompletionHandler completionHandler = {}) = 0;
    virtual void completeRegistrationRequest(PasskeyRegistrationCredential credential,
                                             CompletionHandler completionHandler = {}) = 0;
    virtual void cancelRequest(Error error) = 0;
};

// A context in memory, for tests and for the host program: the first outcome ends the request; later ones are
// kept apart, as the system would ignore them, and their completion handlers are never called. The handler of the
// first completion runs at once, on the calling thread, with `expiredReply`. One thread at a time.
class RecordingCredentialContext final : public CredentialProviderExtensionContext {
public:
    void completeRequest(PasswordCredential credential, CompletionHandler completionHandler = {}) override;
    void completeOneTimeCodeRequest(OneTimeCodeCredential credential,
                                    CompletionHandler completionHandler = {}) override;
    void completeAssertionRequest(PasskeyAssertionCredential credential,
                                  CompletionHandler completionHandler = {}) override;
    void completeRegistrationRequest(PasskeyRegistrationCredential credential,
                                     CompletionHandler completionHandler = {}) override;
    void cancelRequest(Error error) override;

    // The outcome that ended the request, when there is one.
    const std::optional<RequestOutcome>& outcome() const { return outcome_; }
    // Outcomes sent after the first, in order.
    const std::vector<RequestOutcome>& ignored() const { return ignored_; }
    // Whether the first completion came with a handler.
    bool hadCompletionHandler() const { return hadCompletionHandler_; }

    // Convenience views of the outcome (null when it is something else or there is none).
    const PasswordCredential* password() const;
    const OneTimeCodeCredential* oneTimeCode() const;
    const PasskeyAssertionCredential* assertion() const;
    const PasskeyRegistrationCredential* registration() const;
    const Error* cancellation() const;

    bool expiredReply = false;

private:
    void take(RequestOutcome outcome, CompletionHandler handler);

    std::optional<RequestOutcome> outcome_;
    std::vector<RequestOutcome> ignored_;
    bool hadCompletionHandler_ = false;
};

// The outcome as a JSON object for people and scripts: {"outcome": "password" | "oneTimeCode" | "passkeyAssertion"
// | "passkeyRegistration" | "cancelled", ...}. Byte fields are standard base64. Passwords and codes are written
// only when revealSecrets is true; otherwise their length in bytes stands in their place.
nlohmann::ordered_json describe(const RequestOutcome& outcome, bool revealSecrets);

} // namespace platform
