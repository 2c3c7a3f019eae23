/*
 * Drives one passkey assertion from the availability check to the completed request. load()
 * decides once whether the list may show, render() and loadBehindGate() fill records, and select()
 * decides whether to ask the device owner before assertWith() signs and completes the request
 * through the context. verified_ carries a confirmed owner check to later picks. Device-owner
 * replies hold the model weakly and do nothing once it is gone.
 */
#include "autofill/provider/PasskeyListModel.h"

#include <fmt/format.h>

#include "autofill/provider/DeviceOwnerCheck.h"
#include "autofill/provider/PasskeyAssertion.h"
#include "autofill/store/AutofillUsage.h"
#include "autofill/store/ExtensionTrace.h"

namespace keelfill {

PasskeyListModel::PasskeyListModel(std::shared_ptr<AutofillSource> source,
                                   std::shared_ptr<platform::CredentialProviderExtensionContext> context,
                                   std::string relyingParty, Bytes clientDataHash,
                                   platform::UserVerificationPreference userVerification,
                                   std::optional<std::vector<Bytes>> allowedCredentials)
    : source_(std::move(source)), context_(std::move(context)), relyingParty_(std::move(relyingParty)),
      clientDataHash_(std::move(clientDataHash)), userVerification_(std::move(userVerification)),
      allowedCredentials_(std::move(allowedCredentials)) {}

void PasskeyListModel::setMessage(std::string text, bool isError) {
    message = Message{std::move(text), isError};
}

void PasskeyListModel::load() {
    // A second call returns here, so the availability messages and the gate run once per model.
    if (loaded_)
        return;
    loaded_ = true;
    if (const auto unavailable = source_->unavailable()) {
        // A missing crypto component is shown as an error, and any other unavailability as a
        // neutral prompt.
        if (*unavailable == AutofillSource::Unavailable::cryptoMissing)
            setMessage("Autofill is unavailable. Reinstall Velloran Password Manager.", true);
        else
            setMessage("Open Velloran Password Manager and sign in to use AutoFill", false);
        notify();
        return;
    }
    switch (source_->gate()) {
    case AutofillGate::none:
        unlocked = true;
        render();
        break;
    case AutofillGate::biometric:
        // Returns without notifying, because the reply notifies itself after it either unlocks and
        // lists or sets the failure message. A confirmation here also sets verified_, so later
        // picks sign with user verification without asking again.
        DeviceOwnerCheck::confirm("Access your passkeys in Autofill", [weak = weak_from_this()](bool confirmed) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (confirmed) {
                self->verified_ = true;
                self->unlocked = true;
                self->render();
            } else {
                self->setMessage("Biometric authentication failed", true);
            }
            self->notify();
        });
        return;
    case AutofillGate::appUnlockRequired:
        // The model stays locked, so nothing is listed and select() ignores picks.
        setMessage("Open Velloran Password Manager to unlock", false);
        break;
    }
    notify();
}

// Lists nothing until the model is unlocked, and leaves notification to its callers, which notify
// after it returns.
void PasskeyListModel::render() {
    if (!unlocked)
        return;
    records = source_->passkeys(relyingParty_, allowedCredentials_);
    ExtensionTrace::Step(fmt::format("passkey: {} candidate(s) for {}", records.size(), relyingParty_));
    if (records.empty())
        setMessage("No passkeys for " + relyingParty_, false);
}

// Does not look at loaded_ and leaves verified_ false, so a pick still follows select()'s
// verification rules.
void PasskeyListModel::loadBehindGate() {
    unlocked = true;
    records = source_->passkeys(relyingParty_, allowedCredentials_);
    ExtensionTrace::Step(
        fmt::format("passkey: {} candidate(s) for {} beside the passwords", records.size(), relyingParty_));
    notify();
}

void PasskeyListModel::select(const PasskeyRecord& record) {
    if (!unlocked)
        return;
    // After one confirmed owner check during this request, each later pick signs with user
    // verification at once.
    if (verified_) {
        assertWith(record, true);
        return;
    }
    // Required always asks, and preferred asks only when a device-owner check is available. Any
    // other preference signs without user verification.
    if (userVerification_ == platform::userVerificationRequired) {
        verifyThenAssert(record);
    } else if (userVerification_ == platform::userVerificationPreferred) {
        if (DeviceOwnerCheck::isAvailable())
            verifyThenAssert(record);
        else
            assertWith(record, false);
    } else {
        assertWith(record, false);
    }
}

void PasskeyListModel::verifyThenAssert(const PasskeyRecord& record) {
    // The record is captured by copy because the reply can arrive after the caller's reference has
    // gone.
    DeviceOwnerCheck::confirm("Passkey autofill", [weak = weak_from_this(), record](bool confirmed) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (confirmed) {
            self->verified_ = true;
            self->assertWith(record, true);
        } else {
            // On refusal nothing is signed and the request stays open, so the user can pick again
            // or cancel.
            self->setMessage("Biometric authentication failed", true);
            self->notify();
        }
    });
}

void PasskeyListModel::assertWith(const PasskeyRecord& record, bool userVerified) {
    // Keeps the model alive through the completion, which may make the host drop the view that owns it.
    const auto keep = weak_from_this().lock();
    isBusy = true;
    auto result = PasskeyAssertion::sign(record, relyingParty_, clientDataHash_, userVerified);
    isBusy = false;
    // A failure leaves the request open, with the debug form going to the trace and the message
    // text going to the user.
    if (!result) {
        ExtensionTrace::Step("passkey: assertion failed \xE2\x80\x94 " + result.error().debugDescription());
        setMessage(result.error().message(), true);
        notify();
        return;
    }
    ExtensionTrace::Step(fmt::format("passkey: asserting (uv={})", userVerified));
    AutofillUsage::record(AutofillUsage::Action::passkeySignIn, AutofillUsage::Via::picker);
    notify();
    // Without a context the model only records usage and notifies, and no request is completed.
    if (context_) {
        context_->completeAssertionRequest(platform::PasskeyAssertionCredential{
            record.userHandle, relyingParty_, std::move(result->signature), clientDataHash_,
            std::move(result->authenticatorData), record.credentialId});
    }
}

void PasskeyListModel::cancel() {
    AutofillUsage::record(AutofillUsage::Action::cancelled, AutofillUsage::Via::picker);
    if (context_)
        context_->cancelRequest(platform::extensionError(platform::ExtensionErrorCode::userCanceled));
}

} // namespace keelfill
