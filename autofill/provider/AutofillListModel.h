#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autofill/provider/ListMessage.h"
#include "autofill/provider/NewEntryModel.h"
#include "autofill/store/AutofillRecord.h"
#include "autofill/store/AutofillRequest.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/RecordList.h"
#include "autofill/store/SpaceEntry.h"
#include "autofill/support/Signal.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"

namespace keelfill {

// The password and one-time-code picker of one request: it checks that the projection is readable and what the
// gate demands, lists the suggestions for the site and every other record, searches, and finishes the request
// with the picked record's password (fetched from the server when only the server holds it) or one-time code. It
// also hosts the new-entry form. Owned by the view that shows it (a std::shared_ptr); main thread only.
class AutofillListModel final : public std::enable_shared_from_this<AutofillListModel> {
public:
    using Message = ListMessage;

    // Sets the state; reads nothing.
    AutofillListModel(std::shared_ptr<AutofillSource> source,
                      std::shared_ptr<platform::CredentialProviderExtensionContext> context, AutofillRequest request,
                      std::optional<std::string> exactEntryId = std::nullopt, bool oneTimeCodesOnly = false);

    // ---- observed state; `changed` fires after every change the model makes. The view writes searchText.
    RecordList records; // suggestions, in ranking order
    RecordList others;  // every other record, in the order the store gives
    std::optional<SpaceEntry> creatingIn;
    std::shared_ptr<NewEntryModel> newEntry; // the new-entry form while it is shown
    std::string searchText;
    std::optional<Message> message;    // replaces the lists
    std::optional<std::string> notice; // a banner above the lists
    bool isBusy = false;               // a server-held password is being fetched
    Signal<> changed;

    // The request's host, else "app: " and its application identifier, else nothing.
    const std::optional<std::string>& subject() const { return subject_; }
    bool oneTimeCodesOnly() const { return oneTimeCodesOnly_; }
    bool canCreate() const { return source_->canCreateEntries(); }
    std::vector<SpaceEntry> spaces() const { return source_->spaces(); }
    const std::optional<std::string>& prefillUrl() const { return request_.host; }

    // Availability and the gate, then the first render. The controller calls it once, after mounting the view.
    void load();
    // Applies searchText (trimmed; blank means no keyword).
    void search();
    void select(const AutofillRecord& record);
    void startCreating(const SpaceEntry& space);
    void cancelCreating();
    // Completes the request with a credential the form just created.
    void fill(const std::string& username, const SecretString& password);
    // Drops the record cache, closes the form and lists again.
    void reloadAfterSave();
    // The user closed the picker.
    void cancel();

private:
    void render();
    // The records of `all` whose identity no suggestion has, kept for as long as both lists stay the same.
    RecordList othersThan(RecordList all, const RecordList& suggestions);
    void confirmDeviceOwner();
    void resolveAndFill(const AutofillRecord& record);
    void completeOneTimeCode(const AutofillRecord& record);
    void completeWithPassword(const std::string& username, const SecretString& password);
    void notify() { changed(); }

    const std::shared_ptr<AutofillSource> source_;
    const std::shared_ptr<platform::CredentialProviderExtensionContext> context_;
    AutofillRequest request_;
    const std::optional<std::string> exactEntryId_;
    const bool oneTimeCodesOnly_;
    const std::optional<std::string> subject_;
    struct OthersMemo {
        RecordList all;
        RecordList suggestions;
        RecordList others;
    };
    std::optional<OthersMemo> othersMemo_;
};

} // namespace keelfill
