/*
 * Drives the AutoFill picker. load checks that the source is usable and which gate applies. render
 * fills records with the ranked suggestions and others with the remaining records. select turns a
 * choice into a filled password, a one-time code or a notice. Public state changes are published
 * through notify. The biometric answer and the start of a server fetch arrive on the main queue
 * and go through a weak reference first, so a model that is gone is left alone. startCreating
 * hands over to a NewEntryModel whose callbacks fill or reload this model.
 */
#include "autofill/provider/AutofillListModel.h"

#include <fmt/format.h>

#include "autofill/connectivity/PasswordResolver.h"
#include "autofill/provider/OneTimeCode.h"
#include "autofill/store/AutofillGate.h"
#include "autofill/store/AutofillMatcher.h"
#include "autofill/store/AutofillUsage.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/support/Text.h"
#include "platform/authentication_services/Capabilities.h"
#include "platform/device_owner/DeviceOwner.h"
#include "platform/dispatch/Queue.h"
#include "platform/pasteboard/Pasteboard.h"

namespace keelfill {

namespace {

// The host if the request has one, else the app identifier prefixed with "app: "; with neither
// there is no subject.
std::optional<std::string> subjectOf(const AutofillRequest& request) {
    if (request.host)
        return request.host;
    if (request.appId)
        return "app: " + *request.appId;
    return std::nullopt;
}

// Only a record with a TOTP URI yields a code, generated from that URI.
std::optional<SecretString> codeOf(const AutofillRecord& record) {
    if (!record.totpUri)
        return std::nullopt;
    return OneTimeCode::generate(record.totpUri->view());
}

} // namespace

AutofillListModel::AutofillListModel(std::shared_ptr<AutofillSource> source,
                                     std::shared_ptr<platform::CredentialProviderExtensionContext> context,
                                     AutofillRequest request, std::optional<std::string> exactEntryId,
                                     bool oneTimeCodesOnly)
    : source_(std::move(source)), context_(std::move(context)), request_(std::move(request)),
      exactEntryId_(std::move(exactEntryId)), oneTimeCodesOnly_(oneTimeCodesOnly), subject_(subjectOf(request_)) {}

void AutofillListModel::load() {
    // An unusable source ends the load here with a message; the gate is never asked.
    if (const auto unavailable = source_->unavailable()) {
        if (*unavailable == AutofillSource::Unavailable::notSetUp) {
            ExtensionTrace::Step("unavailable: no key or no container");
            message = Message{"Open Velloran Password Manager and sign in to use AutoFill", false};
        } else {
            ExtensionTrace::Step("unavailable: crypto could not be loaded");
            message = Message{"Autofill is unavailable. Reinstall Velloran Password Manager.", true};
        }
        notify();
        return;
    }
    const auto gate = source_->gate();
    ExtensionTrace::Step("gate: " + std::string(autofillGateName(gate)));
    switch (gate) {
    case AutofillGate::none:
        render();
        break;
    case AutofillGate::appUnlockRequired:
        message = Message{"Open Velloran Password Manager to unlock", false};
        break;
    case AutofillGate::biometric:
        // Starts the check and returns; the notify below publishes the state as it stands until
        // the answer comes.
        confirmDeviceOwner();
        break;
    }
    notify();
}

void AutofillListModel::confirmDeviceOwner() {
    auto context = platform::DeviceOwner::shared()->makeContext();
    // A device that cannot run the biometric check gets the same message as a failed check.
    if (!context->canEvaluatePolicy(platform::policyDeviceOwnerAuthenticationWithBiometrics, nullptr)) {
        message = Message{"Biometric authentication failed", true};
        return;
    }
    context->evaluatePolicy(platform::policyDeviceOwnerAuthenticationWithBiometrics, "Access your entries in Autofill",
                            [weak = weak_from_this()](bool success, std::optional<platform::Error>) {
                                // The answer moves to the main queue before it touches the model,
                                // and is dropped if the model no longer exists.
                                platform::mainQueue().async([weak, success] {
                                    const auto self = weak.lock();
                                    if (!self)
                                        return;
                                    if (success)
                                        self->render();
                                    else
                                        self->message = Message{"Biometric authentication failed", true};
                                    self->notify();
                                });
                            });
}

void AutofillListModel::render() {
    // An exact entry is shown alone only while no keyword is set; an id that no longer finds a
    // record falls through to the normal ranking.
    if (!request_.keyword && exactEntryId_) {
        if (auto record = source_->find(*exactEntryId_)) {
            records = RecordList{std::move(*record)};
            others.clear();
            return;
        }
    }
    // In one-time-code mode only records with a TOTP URI stay, in suggestions and others alike.
    const auto keep = [this](const AutofillRecord& record) { return !oneTimeCodesOnly_ || record.totpUri; };
    RecordList suggestions = source_->rank(request_);
    if (oneTimeCodesOnly_)
        suggestions = suggestions.filtered(keep);
    if (AutofillMatcher::usesKeyword(request_)) {
        // A keyword ranks the same records whatever the host: the keyword's other records are all suggestions
        // already, so none is left for the others.
        others.clear();
    } else {
        others = othersThan(source_->all(request_.keyword).filtered(keep), suggestions);
    }
    records = std::move(suggestions);
    ExtensionTrace::Step(fmt::format("render {} suggestion(s), {} other(s)", records.size(), others.size()));
}

RecordList AutofillListModel::othersThan(RecordList all, const RecordList& suggestions) {
    // Emptying the search field asks again for the lists the picker opened with: the same shared records give the
    // same others, which are worth keeping since finding them compares every record's identity.
    if (!othersMemo_ || !othersMemo_->all.isSameListAs(all) || !othersMemo_->suggestions.isSameListAs(suggestions)) {
        // Recomputed only when either list is a different list; the memo keeps its own lists, so
        // its result outlives the caller's.
        RecordList rest = all.withoutIdentitiesOf(suggestions);
        othersMemo_ = OthersMemo{std::move(all), suggestions, std::move(rest)};
    }
    return othersMemo_->others;
}

void AutofillListModel::search() {
    const auto trimmed = text::trimWhitespace(searchText);
    // Whitespace alone clears the keyword, so "  " behaves like an empty field and brings back the
    // exact-entry shortcut.
    request_.keyword = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    notice.reset();
    render();
    notify();
}

void AutofillListModel::select(const AutofillRecord& record) {
    notice.reset();
    // The order decides: one-time-code mode never fills a password, and a record whose password is
    // on the server is fetched before anything else.
    if (oneTimeCodesOnly_) {
        completeOneTimeCode(record);
        return;
    }
    if (record.requiresServer) {
        resolveAndFill(record);
        return;
    }
    bool copied = false;
    // A record's code is copied even when its password is then filled.
    if (const auto code = codeOf(record)) {
        // The concealed marker goes first, so that clipboard managers never see the code unmarked.
        const auto pasteboard = platform::Pasteboard::general();
        pasteboard->clearContents();
        pasteboard->setString("", platform::pasteboardTypeConcealed);
        pasteboard->setString(code->view(), platform::pasteboardTypeString);
        copied = true;
    }
    const bool hasCode = record.totpUri.has_value();
    // An empty password counts as none.
    if (record.password && !record.password->empty()) {
        const auto user = record.username.value_or("");
        ExtensionTrace::Step(fmt::format("fill: completing with the chosen record (context={}) userChars={} totp={}",
                                         context_ != nullptr, text::characterCount(user), hasCode));
        AutofillUsage::record(AutofillUsage::Action::fill, AutofillUsage::Via::picker);
        // Observers are notified before the credential goes to the context.
        notify();
        completeWithPassword(user, *record.password);
        return;
    }
    ExtensionTrace::Step(fmt::format("select: no password on the chosen record (totp={})", hasCode));
    notice = copied ? "One-time code copied. This entry has no password to fill \xE2\x80\x94 it may need to be "
                      "checked out."
                    : "This entry has no password to fill \xE2\x80\x94 it may need to be checked out.";
    notify();
}

void AutofillListModel::completeWithPassword(const std::string& username, const SecretString& password) {
    // Without a context nothing is completed; callers have still traced and recorded usage.
    if (!context_)
        return;
    context_->completeRequest(platform::PasswordCredential{username, password}, [](bool expired) {
        ExtensionTrace::Step(fmt::format("fill: host returned expired={}", expired));
    });
}

void AutofillListModel::resolveAndFill(const AutofillRecord& record) {
    // A second server fetch while one is running is ignored; isBusy is cleared only in the
    // resolver's completion.
    if (isBusy)
        return;
    isBusy = true;
    notify();
    // The record is copied into the task, so the caller's reference need not outlive it; a model
    // released before the task runs starts no fetch.
    platform::mainQueue().async([weak = weak_from_this(), record] {
        const auto self = weak.lock();
        if (!self)
            return;
        // From here the fetch holds the model until it has finished its steps.
        PasswordResolver::resolve(record, self->source_, [self, record](PasswordResolver::Result result) {
            self->isBusy = false;
            // A failure leaves the picker open with the error's message as notice.
            if (!result) {
                ExtensionTrace::Step("select: server password " + result.error().trace());
                self->notice = result.error().message();
                self->notify();
                return;
            }
            AutofillUsage::record(AutofillUsage::Action::fill, AutofillUsage::Via::picker);
            self->notify();
            self->completeWithPassword(record.username.value_or(""), *result);
        });
    });
}

void AutofillListModel::completeOneTimeCode(const AutofillRecord& record) {
    const auto code = codeOf(record);
    if (!code) {
        ExtensionTrace::Step("one-time code: chosen record has no local code");
        notice = "This entry has no one-time code Orrin can generate on this Mac.";
        notify();
        return;
    }
    // Without one-time-code support on the platform, the request is cancelled as if by the user,
    // even though a code exists.
    if (!platform::capabilities().oneTimeCodes) {
        AutofillUsage::record(AutofillUsage::Action::cancelled, AutofillUsage::Via::picker);
        if (context_)
            context_->cancelRequest(platform::extensionError(platform::ExtensionErrorCode::userCanceled));
        return;
    }
    ExtensionTrace::Step(fmt::format("one-time code: completing (context={})", context_ != nullptr));
    if (context_)
        context_->completeOneTimeCodeRequest(platform::OneTimeCodeCredential{*code}, [](bool expired) {
            ExtensionTrace::Step(fmt::format("one-time code: host returned expired={}", expired));
        });
}

void AutofillListModel::startCreating(const SpaceEntry& space) {
    std::weak_ptr<AutofillListModel> weak = weak_from_this();
    // The callbacks hold only a weak reference: the model owns newEntry, so a strong one would
    // keep both alive through each other.
    newEntry = std::make_shared<NewEntryModel>(
        source_, request_.host, space,
        [weak](const std::string& username, const SecretString& password) {
            if (const auto self = weak.lock())
                self->fill(username, password);
        },
        [weak](const SavedEntry&) {
            if (const auto self = weak.lock())
                self->reloadAfterSave();
        });
    creatingIn = space;
    notify();
}

void AutofillListModel::cancelCreating() {
    creatingIn.reset();
    newEntry.reset();
    notify();
}

void AutofillListModel::fill(const std::string& username, const SecretString& password) {
    ExtensionTrace::Step(
        fmt::format("fill: completing with a just-created credential (context={})", context_ != nullptr));
    // A freshly created credential counts as a newEntry use, not a fill.
    AutofillUsage::record(AutofillUsage::Action::newEntry, AutofillUsage::Via::picker);
    completeWithPassword(username, password);
}

void AutofillListModel::reloadAfterSave() {
    // The source is invalidated so that render sees the entry just saved.
    source_->invalidate();
    creatingIn.reset();
    // The form's own save completion is still running; it goes away when that completion returns.
    newEntry.reset();
    render();
    notify();
}

void AutofillListModel::cancel() {
    // Recorded before the cancel, and recorded even without a context to cancel.
    AutofillUsage::record(AutofillUsage::Action::cancelled, AutofillUsage::Via::picker);
    if (context_)
        context_->cancelRequest(platform::extensionError(platform::ExtensionErrorCode::userCanceled));
}

} // namespace keelfill
