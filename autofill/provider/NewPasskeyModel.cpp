/*
 * Drives passkey registration. start lists the workspaces whose stored credential can save and
 * that have a vault taking passkeys. loadVaults lists the selected workspace's passkey vaults and
 * preselects one. save fixes a Destination and runs the device-owner check when the request asks
 * for verification; create then makes the key pair, writes the entry and completes the
 * registration on the extension context. Failures show an alert rather than ending the request,
 * and only cancel ends it, with user cancelled. Asynchronous callbacks hold the model weakly.
 */
#include "autofill/provider/NewPasskeyModel.h"

#include "autofill/connectivity/EntryWriter.h"
#include "autofill/connectivity/TokenRefresh.h"
#include "autofill/provider/DeviceOwnerCheck.h"
#include "autofill/provider/PasskeyRegistration.h"
#include "autofill/provider/UrlNaming.h"
#include "autofill/store/AutofillUsage.h"
#include "autofill/store/WorkspaceCredentialStore.h"

namespace keelfill {

namespace {

// A workspace with no vault list, or with no vault that takes passkeys, is left out of the choice.
bool takesAPasskey(const AutofillSpace& space) {
    if (!space.vaults)
        return false;
    return std::any_of(space.vaults->begin(), space.vaults->end(),
                       [](const AutofillVault& vault) { return vault.takesPasskeys(); });
}

} // namespace

NewPasskeyModel::NewPasskeyModel(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                                 std::shared_ptr<platform::CredentialProviderExtensionContext> context)
    : source_(std::move(source)), request_(std::move(request)), context_(std::move(context)) {}

void NewPasskeyModel::setSelectedSpaceId(std::string spaceId) {
    if (spaceId == selectedSpaceId_)
        return;
    // Changing workspace reloads its vaults, which also replaces the vault choice, before a single
    // notification.
    selectedSpaceId_ = std::move(spaceId);
    loadVaults();
    notify();
}

void NewPasskeyModel::setSelectedVaultId(std::string vaultId) {
    if (vaultId == selectedVaultId_)
        return;
    selectedVaultId_ = std::move(vaultId);
    notify();
}

void NewPasskeyModel::start() {
    if (started_)
        return;
    started_ = true;
    // The name falls back to the relying party itself when UrlNaming proposes nothing.
    const auto proposal = UrlNaming::attractiveName(request_.relyingParty);
    name = proposal.empty() ? request_.relyingParty : UrlNaming::capitalizedSentence(proposal);

    const auto key = source_->containerKey();
    // Without the container key no credential can be read, so the lists stay empty and save ends
    // in the expired-session alert.
    if (!key) {
        notify();
        return;
    }
    std::vector<SpaceEntry> kept;
    for (auto& entry : source_->spaces()) {
        const auto credential = WorkspaceCredentialStore::credential(entry.space.id, *key);
        if (credential && TokenRefresh::canSave(*credential) && takesAPasskey(entry.space))
            kept.push_back(std::move(entry));
    }
    spaces = std::move(kept);
    // The first kept workspace is selected. With none, the empty id matches nothing and loadVaults
    // clears the vaults.
    selectedSpaceId_ = spaces.empty() ? std::string() : spaces.front().id();
    loadVaults();
    notify();
}

void NewPasskeyModel::loadVaults() {
    const auto entry = std::find_if(spaces.begin(), spaces.end(),
                                    [&](const SpaceEntry& candidate) { return candidate.id() == selectedSpaceId_; });
    // No matching workspace leaves no vaults and no vault choice.
    if (entry == spaces.end()) {
        vaults.clear();
        selectedVaultId_.clear();
        return;
    }
    std::vector<VaultOption> options;
    if (entry->space.vaults)
        for (const auto& vault : *entry->space.vaults)
            if (vault.id && !vault.id->empty() && vault.takesPasskeys())
                options.push_back(vaultOption(vault));
    sortByLowercasedName(options);
    vaults = std::move(options);
    const auto privateVault =
        std::find_if(vaults.begin(), vaults.end(), [](const VaultOption& option) { return option.isPrivate; });
    // Vault choice: the first private vault in name order, else the first vault, else none.
    selectedVaultId_ = privateVault != vaults.end() ? privateVault->id : vaults.empty() ? "" : vaults.front().id;
}

void NewPasskeyModel::fail(std::string title, std::string message) {
    alertTitle = std::move(title);
    alertMessage = std::move(message);
    showingAlert = true;
    notify();
}

void NewPasskeyModel::save() {
    const auto entry = std::find_if(spaces.begin(), spaces.end(),
                                    [&](const SpaceEntry& candidate) { return candidate.id() == selectedSpaceId_; });
    const auto vault = std::find_if(vaults.begin(), vaults.end(),
                                    [&](const VaultOption& option) { return option.id == selectedVaultId_; });
    auto key = source_->containerKey();
    auto credential =
        entry != spaces.end() && key ? WorkspaceCredentialStore::credential(entry->space.id, *key) : std::nullopt;
    // A missing workspace, vault or credential is reported alike, as an expired session.
    if (entry == spaces.end() || vault == vaults.end() || !credential) {
        fail("Unable to save passkey", EntryWriter::Failure::of(EntryWriter::Failure::Case::sessionExpired).message());
        return;
    }
    Destination destination{*entry, *vault, std::move(*credential), std::move(*key)};
    const auto& preference = request_.userVerification;
    // Required or preferred verification runs the device-owner check; any other preference creates
    // the passkey without prompting and with userVerified false.
    const bool required = preference == platform::userVerificationRequired;
    if (!required && preference != platform::userVerificationPreferred) {
        create(std::move(destination), false);
        return;
    }
    // The destination is moved into the callback, so the choice made here holds even if the
    // selection changes while the prompt is shown.
    DeviceOwnerCheck::confirm("Create a passkey", [weak = weak_from_this(), required,
                                                   destination = std::move(destination)](bool confirmed) mutable {
        const auto self = weak.lock();
        if (!self)
            return;
        // A refused check blocks only when verification is required; when it is merely preferred,
        // creation goes on with userVerified false.
        if (!confirmed && required) {
            self->fail("Verification required",
                       "This relying party requires you to verify yourself before creating a passkey.");
            return;
        }
        self->create(std::move(destination), confirmed);
    });
}

void NewPasskeyModel::create(Destination destination, bool userVerified) {
    // isSaving is raised before the synchronous key generation and lowered on the generation
    // failure and when the writer answers.
    isSaving = true;
    notify();
    auto created = PasskeyRegistration::create(request_.relyingParty, request_.supportedAlgorithms, userVerified);
    if (!created) {
        isSaving = false;
        fail("Unable to create passkey", "This device could not generate the credential.");
        return;
    }
    // The relying party fills two draft fields. The credential id is stored as text, while the
    // binary id goes back to the platform.
    EntryWriter::PasskeyDraft draft{name,
                                    request_.relyingParty,
                                    request_.userName,
                                    request_.relyingParty,
                                    created->credentialIdText,
                                    request_.userHandle,
                                    created->privateKey,
                                    destination.vault.id,
                                    destination.vault.displayName()};
    EntryWriter::savePasskey(
        std::move(draft), destination.entry.space, destination.entry.kind, std::move(destination.credential),
        std::move(destination.key),
        [weak = weak_from_this(), credentialId = created->credentialId,
         attestationObject = std::move(created->attestationObject)](std::optional<EntryWriter::Failure> failure) {
            const auto self = weak.lock();
            if (!self)
                return;
            self->isSaving = false;
            if (failure) {
                self->fail("Unable to save passkey", failure->message());
                return;
            }
            AutofillUsage::record(AutofillUsage::Action::passkeyCreated, AutofillUsage::Via::picker);
            self->notify();
            // Without an extension context, the passkey is still saved and recorded, but no
            // request is completed.
            if (self->context_)
                self->context_->completeRegistrationRequest(platform::PasskeyRegistrationCredential{
                    self->request_.relyingParty, self->request_.clientDataHash, credentialId, attestationObject});
        });
}

void NewPasskeyModel::cancel() {
    // Usage is recorded even when there is no context to cancel.
    AutofillUsage::record(AutofillUsage::Action::cancelled, AutofillUsage::Via::picker);
    if (context_)
        context_->cancelRequest(platform::extensionError(platform::ExtensionErrorCode::userCanceled));
}

} // namespace keelfill
