#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autofill/provider/VaultOption.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/SpaceEntry.h"
#include "autofill/support/SecretBytes.h"
#include "autofill/support/Signal.h"

namespace keelfill {

// Starting values of the new-entry form.
struct NewEntryPrefill {
    std::optional<std::string> name;
    std::string username;
    SecretString password;
};

// What the form reports after a save that does not fill at once.
struct SavedEntry {
    std::string workspaceId;
    std::string vaultId;
    std::string entryId;
    std::string name;
};

// The form in which the user creates a new login entry in one workspace without leaving the AutoFill window. The
// picker makes it, keeps it while the form is shown, and learns the outcome through one of the two callbacks.
// Owned through a std::shared_ptr; main thread only; its pending work holds it weakly.
class NewEntryModel final : public std::enable_shared_from_this<NewEntryModel> {
public:
    using FillCallback = std::function<void(const std::string& username, const SecretString& password)>;
    using SavedCallback = std::function<void(const SavedEntry& entry)>;

    // Stores the arguments; reads and starts nothing.
    NewEntryModel(std::shared_ptr<AutofillSource> source, std::optional<std::string> identifier, SpaceEntry entry,
                  FillCallback onFill, SavedCallback onSaved, std::optional<NewEntryPrefill> prefill = std::nullopt);

    // ---- observed state; `changed` fires after every change the model makes. The form writes the edited fields
    // directly (name, url, username, password, isPasswordVisible, fillImmediately, selectedFolderId, showingAlert)
    // and the vault through setSelectedVaultId.
    std::string name;
    std::string url;
    std::string username;
    SecretString password;
    bool isPasswordVisible = false;
    bool fillImmediately = true;
    bool isSaving = false;
    bool showingAlert = false;
    std::string alertTitle;
    std::string alertMessage;
    bool isCheckingSession = true; // until the first session check has finished
    std::optional<std::string> sessionError;
    std::vector<VaultOption> vaults;
    std::vector<FolderOption> folders; // of the selected vault
    std::string selectedFolderId;      // empty: no folder
    Signal<> changed;

    const std::string& selectedVaultId() const { return selectedVaultId_; }
    // Choosing another vault clears the folder choice and lists that vault's folders; the same vault changes nothing.
    void setSelectedVaultId(std::string vaultId);

    bool isValid() const { return !name.empty() && !password.empty(); }
    bool canSave() const { return !isCheckingSession && !sessionError; }
    const SpaceEntry& entry() const { return entry_; }

    // Proposes the name and URL, lists the vaults, preselects one, then checks the session on the main queue.
    // Once per model.
    void start();
    // Whether the workspace's sign-in can still save (local state only, nothing is sent).
    void checkSession();
    // Saves through the entry writer and then calls one callback, or shows an alert.
    void save();

    static constexpr std::string_view lastVaultKeyPrefix = "lastUsedAutofillVault_";

private:
    void loadVaults();
    void rememberVault(const std::string& vaultId);
    void alert(std::string title, std::string message);
    void notify() { changed(); }

    const std::shared_ptr<AutofillSource> source_;
    const std::optional<std::string> identifier_;
    const SpaceEntry entry_;
    const FillCallback onFill_;
    const SavedCallback onSaved_;
    const std::optional<NewEntryPrefill> prefill_;
    std::map<std::string, std::vector<FolderOption>> foldersByVault_;
    std::string selectedVaultId_;
    bool started_ = false;
};

} // namespace keelfill
