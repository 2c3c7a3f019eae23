/*
 * Records how a credential request ends and turns any outcome into JSON. Every completion entry
 * point and the cancellation funnel into one private step. That step keeps the first outcome and
 * sets later ones aside. The typed accessors read that first outcome back through one variant
 * lookup helper. describe works on any RequestOutcome, so it serves both the recorded outcome and
 * the ignored ones.
 */
#include "platform/authentication_services/CredentialProviderExtensionContext.h"

#include "platform/Base64.h"

namespace platform {

namespace {

// Yields null both when no outcome has arrived and when the outcome holds another alternative, so
// each accessor needs no check of its own.
template <class T> const T* as(const std::optional<RequestOutcome>& outcome) {
    return outcome ? std::get_if<T>(&*outcome) : nullptr;
}

} // namespace

void RecordingCredentialContext::take(RequestOutcome outcome, CompletionHandler handler) {
    // A second outcome never replaces the first: it is queued in ignored_ and its handler is
    // dropped without being called.
    if (outcome_) {
        ignored_.push_back(std::move(outcome));
        return;
    }
    // The outcome and the handler flag are stored before the handler runs, so a handler that
    // completes again is recorded as ignored rather than taking over.
    outcome_ = std::move(outcome);
    hadCompletionHandler_ = static_cast<bool>(handler);
    if (handler)
        handler(expiredReply);
}

void RecordingCredentialContext::completeRequest(PasswordCredential credential, CompletionHandler completionHandler) {
    take(std::move(credential), std::move(completionHandler));
}
void RecordingCredentialContext::completeOneTimeCodeRequest(OneTimeCodeCredential credential,
                                                            CompletionHandler completionHandler) {
    take(std::move(credential), std::move(completionHandler));
}
void RecordingCredentialContext::completeAssertionRequest(PasskeyAssertionCredential credential,
                                                          CompletionHandler completionHandler) {
    take(std::move(credential), std::move(completionHandler));
}
void RecordingCredentialContext::completeRegistrationRequest(PasskeyRegistrationCredential credential,
                                                             CompletionHandler completionHandler) {
    take(std::move(credential), std::move(completionHandler));
}
void RecordingCredentialContext::cancelRequest(Error error) {
    // A cancellation carries no handler, so ending a request this way leaves hadCompletionHandler
    // false.
    take(std::move(error), {});
}

const PasswordCredential* RecordingCredentialContext::password() const {
    return as<PasswordCredential>(outcome_);
}
const OneTimeCodeCredential* RecordingCredentialContext::oneTimeCode() const {
    return as<OneTimeCodeCredential>(outcome_);
}
const PasskeyAssertionCredential* RecordingCredentialContext::assertion() const {
    return as<PasskeyAssertionCredential>(outcome_);
}
const PasskeyRegistrationCredential* RecordingCredentialContext::registration() const {
    return as<PasskeyRegistrationCredential>(outcome_);
}
const Error* RecordingCredentialContext::cancellation() const {
    return as<Error>(outcome_);
}

nlohmann::ordered_json describe(const RequestOutcome& outcome, bool revealSecrets) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // With secrets hidden, a six-byte password becomes {"concealedLength": 6}; the user name is
    // written as it is in either case.
    auto secret = [&](const SecretString& text) -> nlohmann::ordered_json {
        if (revealSecrets)
            return std::string(text.view());
        return nlohmann::ordered_json{{"concealedLength", text.size()}};
    };
    if (const auto* p = std::get_if<PasswordCredential>(&outcome)) {
        out["outcome"] = "password";
        out["user"] = p->user;
        out["password"] = secret(p->password);
    } else if (const auto* c = std::get_if<OneTimeCodeCredential>(&outcome)) {
        out["outcome"] = "oneTimeCode";
        out["code"] = secret(c->code);
    } else if (const auto* a = std::get_if<PasskeyAssertionCredential>(&outcome)) {
        out["outcome"] = "passkeyAssertion";
        out["relyingParty"] = a->relyingParty;
        out["userHandle"] = base64Encode(a->userHandle);
        out["credentialID"] = base64Encode(a->credentialID);
        out["clientDataHash"] = base64Encode(a->clientDataHash);
        out["authenticatorData"] = base64Encode(a->authenticatorData);
        out["signature"] = base64Encode(a->signature);
    } else if (const auto* r = std::get_if<PasskeyRegistrationCredential>(&outcome)) {
        out["outcome"] = "passkeyRegistration";
        out["relyingParty"] = r->relyingParty;
        out["credentialID"] = base64Encode(r->credentialID);
        out["clientDataHash"] = base64Encode(r->clientDataHash);
        out["attestationObject"] = base64Encode(r->attestationObject);
    } else if (const auto* e = std::get_if<Error>(&outcome)) {
        // Every Error reads "cancelled", whatever its code; extensionError(userCanceled) gives its
        // domain and code 1, and localizedDescription is left out.
        out["outcome"] = "cancelled";
        out["domain"] = e->domain;
        out["code"] = e->code;
    }
    return out;
}

} // namespace platform
