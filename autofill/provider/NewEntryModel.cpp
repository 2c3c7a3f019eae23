/*
 * Backs the new-login form. start fills the proposed fields and the vault choice from the
 * workspace entry, checkSession decides whether saving is possible, and save hands a draft to
 * EntryWriter and reports through one of the two callbacks. Vaults and their folders are read once
 * into vaults and foldersByVault_, and folders is refilled from that map when the selected vault
 * changes. State changes end with notify, and the asynchronous steps hold the model weakly so that
 * a released model drops their results.
 */
#include "autofill/provider/NewEntryModel.h"

#include <fmt/format.h>

#include "autofill/connectivity/EntryWriter.h"
#include "autofill/connectivity/TokenRefresh.h"
#include "autofill/provider/UrlNaming.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/store/WorkspaceCredentialStore.h"
#include "platform/dispatch/Queue.h"
#include "platform/user_defaults/UserDefaults.h"

namespace keelfill {

namespace {

// Uses the writer's own wording for an expired session, so the session error and the save alert
// read alike.
std::string sessionExpiredText() {
    return EntryWriter::Failure::of(EntryWriter::Failure::Case::sessionExpired).message();
}

} // namespace

NewEntryModel::NewEntryModel(std::shared_ptr<AutofillSource> source, std::optional<std::string> identifier,
                             SpaceEntry entry, FillCallback onFill, SavedCallback onSaved,
                             std::optional<NewEntryPrefill> prefill)
    : source_(std::move(source)), identifier_(std::move(identifier)), entry_(std::move(entry)),
      onFill_(std::move(onFill)), onSaved_(std::move(onSaved)), prefill_(std::move(prefill)) {}

void NewEntryModel::setSelectedVaultId(std::string vaultId) {
    if (vaultId == selectedVaultId_)
        return;
    selectedVaultId_ = std::move(vaultId);
    // A folder id from the previous vault would not belong to the new one, so the choice is reset
    // before the new vault's folders are listed; a vault not in the map gets an empty list.
    selectedFolderId.clear();
    const auto it = foldersByVault_.find(selectedVaultId_);
    folders = it == foldersByVault_.end() ? std::vector<FolderOption>{} : it->second;
    notify();
}

void NewEntryModel::start() {
    if (started_)
        return;
    // Set before any work, so a second call returns at once, even one made while this call is
    // still notifying.
    started_ = true;

    const std::string site = identifier_.value_or("");
    url = site;
    // When UrlNaming proposes nothing, a fixed name stands in; otherwise the proposal is shown as
    // a capitalized sentence.
    const auto proposal = UrlNaming::attractiveName(site);
    name = proposal.empty() ? "Unknown Website" : UrlNaming::capitalizedSentence(proposal);
    // A prefill replaces the proposed name only with a non-empty one, but always sets username and
    // password. It also turns off fill-at-once, so a prefilled save reports through onSaved_
    // instead of filling.
    if (prefill_) {
        if (prefill_->name && !prefill_->name->empty())
            name = *prefill_->name;
        username = prefill_->username;
        password = prefill_->password;
        fillImmediately = false;
    }

    loadVaults();

    // Vault choice order: the vault last remembered for this workspace if it is still listed, else
    // the first private vault in name order, else the first vault. With no vault, nothing is
    // selected and save will alert.
    std::optional<std::string> chosen;
    const auto& spaceId = entry_.space.id;
    if (spaceId && !spaceId->empty()) {
        if (const auto defaults = platform::UserDefaults::open(AutofillPaths::appGroup)) {
            const auto remembered = defaults->string(std::string(lastVaultKeyPrefix) + *spaceId);
            for (const auto& vault : vaults)
                if (remembered && vault.id == *remembered)
                    chosen = vault.id;
        }
    }
    if (!chosen) {
        for (const auto& vault : vaults) {
            if (vault.isPrivate) {
                chosen = vault.id;
                break;
            }
        }
    }
    if (!chosen && !vaults.empty())
        chosen = vaults.front().id;
    if (chosen)
        setSelectedVaultId(*chosen);
    // Repeats the folder lookup and notification so they happen even when no vault was chosen, or
    // when the chosen one was already selected and setSelectedVaultId returned early.
    const auto it = foldersByVault_.find(selectedVaultId_);
    folders = it == foldersByVault_.end() ? std::vector<FolderOption>{} : it->second;
    notify();

    // The session check runs on a later main-queue turn, so start returns with isCheckingSession
    // still true; the weak pointer lets a model released in between skip it.
    platform::mainQueue().async([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->checkSession();
    });
}

void NewEntryModel::loadVaults() {
    std::vector<VaultOption> options;
    if (entry_.space.vaults) {
        for (const auto& vault : *entry_.space.vaults) {
            // Only vaults with an id that explicitly allow adding are offered, and a missing
            // canAdd counts as no. Folders without an id are dropped, and missing names or paths
            // become empty strings.
            if (!vault.id || vault.id->empty() || !vault.canAdd.value_or(false))
                continue;
            std::vector<FolderOption> vaultFolders;
            if (vault.folders)
                for (const auto& folder : *vault.folders)
                    if (folder.id && !folder.id->empty())
                        vaultFolders.push_back({*folder.id, folder.name.value_or(""), folder.path.value_or("")});
            foldersByVault_[*vault.id] = std::move(vaultFolders);
            options.push_back(vaultOption(vault));
        }
    }
    sortByLowercasedName(options);
    vaults = std::move(options);
}

// Reads only the stored credential and TokenRefresh::canSave. A missing container key, a missing
// stored credential, or a credential that cannot save all end in the expired-session error, which
// keeps canSave false.
void NewEntryModel::checkSession() {
    isCheckingSession = true;
    sessionError.reset();
    notify();
    bool canSaveNow = false;
    if (const auto key = source_->containerKey()) {
        if (const auto credential = WorkspaceCredentialStore::credential(entry_.space.id, *key))
            canSaveNow = TokenRefresh::canSave(*credential);
    }
    if (!canSaveNow)
        sessionError = sessionExpiredText();
    isCheckingSession = false;
    notify();
}

void NewEntryModel::alert(std::string title, std::string message) {
    alertTitle = std::move(title);
    alertMessage = std::move(message);
    showingAlert = true;
    notify();
}

// Rechecks the vault and credential at save time. Each failure shows an alert and leaves isSaving
// false.
void NewEntryModel::save() {
    const auto vault = std::find_if(vaults.begin(), vaults.end(),
                                    [&](const VaultOption& option) { return option.id == selectedVaultId_; });
    if (vault == vaults.end()) {
        alert("No vault selected", "Please choose a destination vault before saving.");
        return;
    }
    auto key = source_->containerKey();
    auto credential = key ? WorkspaceCredentialStore::credential(entry_.space.id, *key) : std::nullopt;
    if (!key || !credential) {
        alert("Unable to save entry", sessionExpiredText());
        return;
    }
    isSaving = true;
    notify();

    // An empty selectedFolderId never matches, so the draft carries no folder; a folder id not in
    // the current list is treated the same way.
    const auto folder = std::find_if(folders.begin(), folders.end(), [&](const FolderOption& option) {
        return !selectedFolderId.empty() && option.id == selectedFolderId;
    });
    EntryWriter::Draft draft{name,
                             url,
                             username,
                             password,
                             vault->id,
                             vault->displayName(),
                             folder == folders.end() ? std::nullopt : std::optional(folder->id),
                             folder == folders.end() ? std::nullopt : std::optional(folder->path)};
    // The id is copied because the callback outlives this call and cannot keep the iterator.
    const auto vaultId = vault->id;
    EntryWriter::save(
        std::move(draft), entry_.space, entry_.kind, std::move(*credential), std::move(*key),
        [weak = weak_from_this(), vaultId](EntryWriter::SaveResult result) {
            // A model released before the writer answers does nothing, so neither callback runs.
            const auto self = weak.lock();
            if (!self)
                return;
            self->isSaving = false;
            if (!result) {
                self->alert("Unable to save entry", result.error().message());
                return;
            }
            // Only a successful save is remembered as this workspace's last vault, under
            // lastVaultKeyPrefix plus the workspace id, which start reads next time.
            self->rememberVault(vaultId);
            ExtensionTrace::Step(fmt::format("save: saved, fillImmediately={}", self->fillImmediately));
            self->notify();
            // fillImmediately is read when the save finishes, not when it began, so a toggle in
            // between decides which callback runs; onSaved_ gets the entry id from the result.
            if (self->fillImmediately) {
                if (self->onFill_)
                    self->onFill_(self->username, self->password);
            } else if (self->onSaved_) {
                self->onSaved_(SavedEntry{self->entry_.space.id.value_or(""), vaultId, *result, self->name});
            }
        });
}

void NewEntryModel::rememberVault(const std::string& vaultId) {
    const auto& spaceId = entry_.space.id;
    if (!spaceId || spaceId->empty())
        return;
    if (const auto defaults = platform::UserDefaults::open(AutofillPaths::appGroup))
        defaults->setString(std::string(lastVaultKeyPrefix) + *spaceId, vaultId);
}

} // namespace keelfill
