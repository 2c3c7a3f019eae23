#pragma once

#include <QWidget>
#include <memory>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/support/Signal.h"
#include "autofill/views/PickerContent.h"
#include "autofill/views/PickerListModel.h"

class QStackedWidget;

namespace keelfill::views {

class AddCredentialButton;
class BrandHeader;
class EmptyState;
class NewEntryFormView;
class NoticeBanner;
class SearchField;
class SelectSpaceView;

// The password and one-time-code picker: the list screen (brand header, search row, notice, and then the
// model's message, a progress indicator, the records or the empty state), the workspace chooser before a new
// entry, and the new-entry form. Everything it shows comes from the model, every action goes back to it; only
// the chooser's flag is the view's own. It never starts the model.
class MainAutofillView : public QWidget {
    Q_OBJECT

public:
    explicit MainAutofillView(std::shared_ptr<AutofillListModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<AutofillListModel>& model() const { return model_; }
    bool choosingSpace() const { return choosingSpace_; }

    enum class Screen { list, chooser, form };
    Screen screen() const;
    enum class Content { message, busy, list, empty };
    Content content() const;

    BrandHeader* header() const { return header_; }
    SearchField* searchField() const { return search_; }
    AddCredentialButton* addButton() const { return add_; }
    NoticeBanner* notice() const { return notice_; }
    MessageState* messageState() const { return content_->messageState(); }
    ProgressIndicator* progressIndicator() const { return content_->progressIndicator(); }
    PickerListView* list() const { return content_->list(); }
    EmptyState* emptyState() const { return empty_; }
    SelectSpaceView* chooser() const { return chooser_; }
    // The form while it is shown.
    NewEntryFormView* form() const { return form_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool opened_ = false;
    void refresh();
    void refreshList();
    void addEntry();
    void choose(PickerListModel::Place place);
    const AutofillRecord* recordAt(PickerListModel::Place place) const;

    std::shared_ptr<AutofillListModel> model_;
    Signal<>::Connection subscription_;
    bool choosingSpace_ = false;
    // What the list shows now: each section's title and records (shared with the model, not copied).
    struct Listed {
        std::string title;
        RecordList records;
    };
    std::vector<Listed> listed_;

    QStackedWidget* screens_;
    QWidget* listScreen_;
    BrandHeader* header_;
    SearchField* search_;
    AddCredentialButton* add_;
    NoticeBanner* notice_;
    PickerContent* content_;
    EmptyState* empty_;
    SelectSpaceView* chooser_;
    QWidget* formScreen_;
    NewEntryFormView* form_ = nullptr;
};

} // namespace keelfill::views
