/*
 * Implements the credential provider's entry points: silent password fill, the password,
 * one-time-code and passkey pickers, passkey registration, and identity refresh. Every picker
 * builds a model over the one AutofillSource the controller owns, mounts it through the ViewHost
 * when there is one, sets the content size, and only then calls load. Silent fill settles
 * everything on a single record read and cancels with userInteractionRequired whenever the answer
 * could rest on records it could not read. After the password and passkey lists, identities are
 * republished on the utility queue, but only from whole reads of both records and passkeys.
 */
#include "autofill/provider/CredentialProviderViewController.h"

#include <fmt/format.h>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/provider/CredentialIdentities.h"
#include "autofill/provider/PasskeyListModel.h"
#include "autofill/store/AutofillGate.h"
#include "autofill/store/AutofillHosts.h"
#include "autofill/store/AutofillUsage.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/support/Base64.h"
#include "autofill/support/Text.h"
#include "platform/authentication_services/Capabilities.h"
#include "platform/dispatch/Queue.h"

namespace keelfill {

namespace {

// The pointer points into the caller's vector, so it is valid only while that vector lives; each
// caller uses it at once.
const platform::CredentialServiceIdentifier* first(const std::vector<platform::CredentialServiceIdentifier>& list) {
    return list.empty() ? nullptr : &list.front();
}

// Without a context there is nothing to cancel, and the call does nothing.
void cancel(const std::shared_ptr<platform::CredentialProviderExtensionContext>& context,
            platform::ExtensionErrorCode code) {
    if (context)
        context->cancelRequest(platform::extensionError(code));
}

} // namespace

// The source is created once and shared by every model and registration this controller mounts.
CredentialProviderViewController::CredentialProviderViewController(std::shared_ptr<ViewHost> host)
    : source_(std::make_shared<AutofillSource>()), host_(std::move(host)) {}

void CredentialProviderViewController::loadView() {
    if (host_)
        host_->loadView(contentSize);
}

// An empty or missing identifier gives an empty request. An identifier that AutofillHosts::fromUrl
// turns into a host becomes the request's host; any other becomes its appId whole.
AutofillRequest CredentialProviderViewController::request(const platform::CredentialServiceIdentifier* identifier) {
    if (!identifier || identifier->identifier.empty())
        return {};
    if (auto host = AutofillHosts::fromUrl(identifier->identifier))
        return AutofillRequest{.host = std::move(host)};
    return AutofillRequest{.appId = identifier->identifier};
}

void CredentialProviderViewController::provideCredentialWithoutUserInteraction(
    const platform::PasswordCredentialIdentity& identity) {
    const auto& recordId = identity.recordIdentifier;
    // Only the character count of the record id reaches the trace, never the id itself.
    ExtensionTrace::Step(
        fmt::format("silent fill: asked (recordIdChars={})", recordId ? text::characterCount(*recordId) : 0));
    const auto gate = source_->gate();
    // Any gate other than none refuses silent fill; the picker, reached through
    // userInteractionRequired, deals with the gate.
    if (gate != AutofillGate::none) {
        ExtensionTrace::Step(std::string("silent fill: refused, gate is ") + std::string(autofillGateName(gate)));
        cancel(extensionContext(), platform::ExtensionErrorCode::userInteractionRequired);
        return;
    }
    // One read decides: a look-up by host after a look-up by id that found the records unreadable would read them
    // again and could settle on another login of the site, where the one asked for is there but cannot be filled.
    const auto read = source_->loadRecords();
    if (read == AutofillSource::Coverage::failed) {
        ExtensionTrace::Step("silent fill: the records cannot be read, asking for the picker");
        cancel(extensionContext(), platform::ExtensionErrorCode::userInteractionRequired);
        return;
    }
    // A record found by its id was read whole from its own file, but where part of the records was not read, the first
    // record with that id may be among them: the record found is taken then only for an identity it is published as
    // itself, never because it merely shares the id or a site near the identity's. Any other answer rests on the
    // records not read: the one asked for, or another login of the site, may be among them.
    auto record = source_->find(recordId);
    // byId is captured before the host fallback so the traces can tell how the record was found.
    const bool byId = record.has_value();
    if (record && read == AutofillSource::Coverage::incomplete && !CredentialIdentities::publishes(*record, identity)) {
        ExtensionTrace::Step("silent fill: the record found by id is not the identity's login, and part of the records "
                             "cannot be read, asking for the picker");
        cancel(extensionContext(), platform::ExtensionErrorCode::userInteractionRequired);
        return;
    }
    if (!record && read == AutofillSource::Coverage::incomplete) {
        ExtensionTrace::Step(
            "silent fill: not found by id, and part of the records cannot be read, asking for the picker");
        cancel(extensionContext(), platform::ExtensionErrorCode::userInteractionRequired);
        return;
    }
    // Reached only after a whole read, because an incomplete read without an id match returned
    // above. The host comes from the identity's service and may be nullopt.
    if (!record)
        record = source_->selectForSilentFill(AutofillHosts::fromUrl(identity.serviceIdentifier.identifier));
    // A record found by id but with no password, or an empty one, also falls back to the picker.
    if (!record || !record->password || record->password->empty()) {
        ExtensionTrace::Step(fmt::format("silent fill: unresolved (byId={}), asking for the picker", byId));
        cancel(extensionContext(), platform::ExtensionErrorCode::userInteractionRequired);
        return;
    }
    const auto user = record->username.value_or("");
    ExtensionTrace::Step(
        fmt::format("silent fill: completing (byId={}) userChars={}", byId, text::characterCount(user)));
    // The fill is counted as coming through QuickType before the request is completed.
    AutofillUsage::record(AutofillUsage::Action::fill, AutofillUsage::Via::quickType);
    if (const auto& context = extensionContext()) {
        // The completion only logs whether the host reported the request as expired.
        context->completeRequest(platform::PasswordCredential{user, *record->password}, [](bool expired) {
            ExtensionTrace::Step(fmt::format("silent fill: host returned expired={}", expired));
        });
    }
}

void CredentialProviderViewController::provideCredentialWithoutUserInteraction(
    const platform::CredentialRequest& request) {
    ExtensionTrace::Step("silent request: " + platform::className(request));
    // Only a password request carrying a password identity can be filled silently. Passkey and
    // other requests always ask for interaction.
    if (const auto* password = std::get_if<platform::PasswordCredentialRequest>(&request)) {
        if (const auto* identity = std::get_if<platform::PasswordCredentialIdentity>(&password->credentialIdentity)) {
            provideCredentialWithoutUserInteraction(*identity);
            return;
        }
    }
    cancel(extensionContext(), platform::ExtensionErrorCode::userInteractionRequired);
}

// The service identifiers are ignored; the list is scoped by the relying party alone. Identities
// are refreshed after the list is mounted.
void CredentialProviderViewController::prepareCredentialList(
    const std::vector<platform::CredentialServiceIdentifier>&,
    const platform::PasskeyCredentialRequestParameters& parameters) {
    ExtensionTrace::Step("passkey list: " + parameters.relyingPartyIdentifier);
    showPasskeyList(parameters.relyingPartyIdentifier, parameters.clientDataHash, parameters.userVerificationPreference,
                    parameters.allowedCredentials);
    refreshIdentities();
}

void CredentialProviderViewController::prepareInterfaceForPasskeyRegistration(
    const platform::CredentialRequest& request) {
    ExtensionTrace::Step("passkey register: invoked (" + platform::className(request) + ")");
    const auto* passkey = std::get_if<platform::PasskeyCredentialRequest>(&request);
    const auto* identity =
        passkey ? std::get_if<platform::PasskeyCredentialIdentity>(&passkey->credentialIdentity) : nullptr;
    // A non-passkey request is cancelled as failed, not as needing interaction, since no picker
    // can serve it.
    if (!identity) {
        ExtensionTrace::Step("passkey register: not a passkey request \xE2\x80\x94 refused");
        cancel(extensionContext(), platform::ExtensionErrorCode::failed);
        return;
    }
    // The user handle is base64-encoded for the registration; the client data hash, algorithms and
    // verification preference are passed as given.
    PasskeyRegistrationRequest registration{identity->relyingPartyIdentifier,     identity->userName,
                                            base64::encode(identity->userHandle), passkey->clientDataHash,
                                            passkey->supportedAlgorithms,         passkey->userVerificationPreference};
    if (host_) {
        host_->mountNewPasskey(source_, std::move(registration), extensionContext());
        host_->setPreferredContentSize(contentSize);
    }
}

// Only the first service identifier scopes the list. No exact entry is requested, and identities
// are refreshed afterwards.
void CredentialProviderViewController::prepareCredentialList(
    const std::vector<platform::CredentialServiceIdentifier>& serviceIdentifiers) {
    const auto* service = first(serviceIdentifiers);
    ExtensionTrace::Step("password list: " + (service ? service->identifier : std::string("none")));
    present(request(service), std::nullopt);
    refreshIdentities();
}

void CredentialProviderViewController::prepareInterfaceToProvideCredential(
    const platform::PasswordCredentialIdentity& identity) {
    const auto& recordId = identity.recordIdentifier;
    ExtensionTrace::Step(
        fmt::format("narrowed interface: recordIdChars={}", recordId ? text::characterCount(*recordId) : 0));
    // The identity's record id becomes exactEntryId, narrowing the picker to that entry.
    present(request(&identity.serviceIdentifier), recordId);
}

void CredentialProviderViewController::prepareInterfaceToProvideCredential(const platform::CredentialRequest& request) {
    if (const auto* password = std::get_if<platform::PasswordCredentialRequest>(&request)) {
        if (const auto* identity = std::get_if<platform::PasswordCredentialIdentity>(&password->credentialIdentity)) {
            prepareInterfaceToProvideCredential(*identity);
            return;
        }
    }
    // The allowed credentials are narrowed to the one credential ID the system named.
    if (const auto* passkey = std::get_if<platform::PasskeyCredentialRequest>(&request)) {
        if (const auto* identity = std::get_if<platform::PasskeyCredentialIdentity>(&passkey->credentialIdentity)) {
            ExtensionTrace::Step("passkey interface: " + identity->relyingPartyIdentifier);
            showPasskeyList(identity->relyingPartyIdentifier, passkey->clientDataHash,
                            passkey->userVerificationPreference, std::vector<Bytes>{identity->credentialID});
            return;
        }
    }
    // One-time-code requests are handled only when the platform supports them; otherwise they fall
    // through to the failed cancel below.
    if (platform::capabilities().oneTimeCodes) {
        if (const auto* code = std::get_if<platform::OneTimeCodeCredentialRequest>(&request)) {
            if (const auto* identity =
                    std::get_if<platform::OneTimeCodeCredentialIdentity>(&code->credentialIdentity)) {
                presentOneTimeCodes(this->request(&identity->serviceIdentifier), identity->recordIdentifier);
                return;
            }
        }
    }
    ExtensionTrace::Step("interface request: unsupported " + platform::className(request));
    cancel(extensionContext(), platform::ExtensionErrorCode::failed);
}

void CredentialProviderViewController::prepareOneTimeCodeCredentialList(
    const std::vector<platform::CredentialServiceIdentifier>& serviceIdentifiers) {
    const auto* service = first(serviceIdentifiers);
    ExtensionTrace::Step("one-time code list: " + (service ? service->identifier : std::string("none")));
    // Unlike the password and passkey lists, this one triggers no identity refresh.
    presentOneTimeCodes(request(service), std::nullopt);
}

void CredentialProviderViewController::present(AutofillRequest request, std::optional<std::string> exactEntryId) {
    auto model = std::make_shared<AutofillListModel>(source_, extensionContext(), std::move(request),
                                                     std::move(exactEntryId), false);
    // Mounting comes before load, so the model's first change reaches a view that is already
    // observing it. Without a host the logged bounds are 0x0.
    mountAutofillList(model);
    const auto bounds = host_ ? host_->bounds() : ViewSize{};
    ExtensionTrace::Step(
        fmt::format("mounted {}x{}", static_cast<long long>(bounds.width), static_cast<long long>(bounds.height)));
    model->load();
}

void CredentialProviderViewController::presentOneTimeCodes(AutofillRequest request,
                                                           std::optional<std::string> exactEntryId) {
    auto model = std::make_shared<AutofillListModel>(source_, extensionContext(), std::move(request),
                                                     std::move(exactEntryId), true);
    mountAutofillList(model);
    model->load();
}

void CredentialProviderViewController::showPasskeyList(std::string relyingParty, Bytes clientDataHash,
                                                       platform::UserVerificationPreference userVerification,
                                                       std::optional<std::vector<Bytes>> allowedCredentials) {
    // The relying party is lower-cased before the model compares it with stored passkeys.
    auto model = std::make_shared<PasskeyListModel>(source_, extensionContext(), text::lower(relyingParty),
                                                    std::move(clientDataHash), std::move(userVerification),
                                                    std::move(allowedCredentials));
    mountPasskeyList(model);
    model->load();
}

void CredentialProviderViewController::mountAutofillList(const std::shared_ptr<AutofillListModel>& model) {
    // Both mount helpers do nothing without a host, and they set the content size only after the
    // view is mounted.
    if (!host_)
        return;
    host_->mountAutofillList(model);
    host_->setPreferredContentSize(contentSize);
}

void CredentialProviderViewController::mountPasskeyList(const std::shared_ptr<PasskeyListModel>& model) {
    if (!host_)
        return;
    host_->mountPasskeyList(model);
    host_->setPreferredContentSize(contentSize);
}

void CredentialProviderViewController::refreshIdentities() {
    // Returns silently when the source is unavailable or gated, leaving the last published set in
    // place.
    if (source_->unavailable() || source_->gate() != AutofillGate::none)
        return;
    // The published identities replace the whole set: from a read that missed part of the projection, they would drop
    // every login of that part until the next whole read. The set published last stays instead.
    if (source_->loadRecords() != AutofillSource::Coverage::whole) {
        ExtensionTrace::Step("identities: not published, part of the records cannot be read");
        return;
    }
    // Passkeys must be read whole too, or the replacement would drop the unread ones.
    auto passkeys = source_->readPasskeys();
    if (passkeys.coverage != AutofillSource::Coverage::whole) {
        ExtensionTrace::Step("identities: not published, part of the passkeys cannot be read");
        return;
    }
    // The snapshot is taken on the caller's thread. Fingerprinting and the store calls then run on
    // the utility queue with the moved lists.
    auto records = source_->snapshot();
    platform::utilityQueue().async([records = std::move(records), passkeys = std::move(passkeys.records)]() mutable {
        CredentialIdentities::publish(std::move(records), std::move(passkeys));
    });
}

} // namespace keelfill
