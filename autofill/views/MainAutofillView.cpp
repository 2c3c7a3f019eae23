/*
 * Builds the picker's three screens as pages of one stack (the list screen, the workspace chooser
 * and an empty place for the new-entry form) and keeps them in step with the model: each change
 * the model signals runs refresh(), which picks the page and, on the list screen, hands new
 * sections to the list only when their titles or record lists differ. The list widget holds no
 * records; its row and key callbacks look each record up by place in listed_ whenever they are
 * asked. Search text, a chosen row, a new entry and cancelling all go straight back to the model;
 * the chooser flag alone is kept here.
 */
#include "autofill/views/MainAutofillView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "autofill/views/AddCredentialButton.h"
#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/NewEntryFormView.h"
#include "autofill/views/PickerListView.h"
#include "autofill/views/PickerParts.h"
#include "autofill/views/SearchField.h"
#include "autofill/views/SelectSpaceView.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WorkspaceTint.h"

namespace keelfill::views {

namespace {

// A record as the list draws it: an empty name shows as "Unknown Name", and a detail appears only
// when there is one, so the name "mail" with the detail "work" gives the name "mail" and the
// detail " - work".
PickerRow rowOf(const AutofillRecord& record) {
    PickerRow row;
    row.badge = EntryIconView::Fields::of(record);
    row.name = record.name.empty() ? QStringLiteral("Unknown Name") : QString::fromStdString(record.name);
    if (!record.detail.empty())
        row.detail = QStringLiteral(" - ") + QString::fromStdString(record.detail);
    row.productGlyph = record.isZorvex ? VelloranCodepoint::logoZorvex : VelloranCodepoint::logoCorvel;
    row.productTint = WorkspaceTint::of(record);
    row.place = QString::fromStdString(WorkspaceTint::label(record));
    row.vault = QString::fromStdString(record.vault);
    return row;
}

} // namespace

MainAutofillView::MainAutofillView(std::shared_ptr<AutofillListModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setMinimumSize(460, 560);
    useWindowBackground(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    screens_ = new QStackedWidget(this);
    root->addWidget(screens_);

    // The list screen.
    listScreen_ = new QWidget(screens_);
    auto* column = new QVBoxLayout(listScreen_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header's close button cancels the whole picker through the model.
    header_ = new BrandHeader(
        model_->subject().value_or(""), [this] { model_->cancel(); }, listScreen_);
    column->addWidget(header_);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 10);
    searchRow->setSpacing(10);
    // The first callback only stores the text in the model and the second asks the model to
    // search; neither refreshes the view here.
    search_ = new SearchField([this](const std::string& text) { model_->searchText = text; },
                              [this] { model_->search(); }, listScreen_);
    searchRow->addWidget(search_, 1, Qt::AlignVCenter);
    add_ = new AddCredentialButton([this] { addEntry(); }, listScreen_);
    searchRow->addWidget(add_, 0, Qt::AlignVCenter);
    column->addLayout(searchRow);
    column->addWidget(new Divider(listScreen_));
    notice_ = new NoticeBanner(std::string(), listScreen_);
    column->addWidget(notice_);

    // A place outside listed_ gives an empty row and the key 0, as recordAt() returns null for it.
    content_ = new PickerContent(
        [this](PickerListModel::Place place) {
            const auto* record = recordAt(place);
            return record ? rowOf(*record) : PickerRow{};
        },
        [this](PickerListModel::Place place) {
            const auto* record = recordAt(place);
            return record ? record->identityHash() : 0;
        },
        listScreen_);
    content_->list()->setOnChoose([this](PickerListModel::Place place) { choose(place); });
    // The empty state is a page of the content stack, so refreshList() can switch to it like the
    // list.
    empty_ = new EmptyState(std::string(), content_);
    content_->addWidget(empty_);
    column->addWidget(content_, 1);
    screens_->addWidget(listScreen_);

    // The workspace chooser.
    chooser_ = new SelectSpaceView(
        {},
        [this](const SpaceEntry& entry) {
            // The chooser closes before the form opens.
            choosingSpace_ = false;
            model_->startCreating(entry);
            refresh();
        },
        [this] {
            // Cancelling only clears the flag; refresh() then shows the form or the list screen,
            // whichever the model calls for.
            choosingSpace_ = false;
            refresh();
        },
        screens_);
    screens_->addWidget(chooser_);

    // The form's place.
    formScreen_ = new QWidget(screens_);
    auto* formLayout = new QVBoxLayout(formScreen_);
    formLayout->setContentsMargins(0, 0, 0, 0);
    screens_->addWidget(formScreen_);

    // The keyboard's order on the list screen: the search field (and its clear button while it shows), the list,
    // "Add entry", the close button. The picker opens with the focus in the search field.
    QWidget::setTabOrder(search_->lineEdit(), search_->clearButton());
    QWidget::setTabOrder(search_->clearButton(), content_->list());
    QWidget::setTabOrder(content_->list(), add_);
    QWidget::setTabOrder(add_, header_->closeButton());

    // The connection lives in subscription_ as long as the view; the refresh after it shows the
    // model's state as it already stands.
    subscription_ = model_->changed.connect([this] { refresh(); });
    refresh();
}

void MainAutofillView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The picker opens with the keyboard in the search field (set here: mounting the view in its window took any
    // earlier focus away).
    if (!opened_) {
        // Only the first show moves the focus; later shows keep the focus the user left.
        opened_ = true;
        if (screens_->currentWidget() == listScreen_)
            search_->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
}

// The screen is read from the stack's current page, so it cannot drift from what is shown.
MainAutofillView::Screen MainAutofillView::screen() const {
    if (screens_->currentWidget() == chooser_)
        return Screen::chooser;
    if (screens_->currentWidget() == formScreen_)
        return Screen::form;
    return Screen::list;
}

// Any page other than the message, the progress page and the list counts as the empty state.
MainAutofillView::Content MainAutofillView::content() const {
    if (content_->currentWidget() == content_->messageState())
        return Content::message;
    if (content_->currentWidget() == content_->busyPage())
        return Content::busy;
    if (content_->currentWidget() == content_->list())
        return Content::list;
    return Content::empty;
}

// With one workspace the model starts creating at once and the view changes only when refresh()
// next runs; with two or more the chooser opens first; with none nothing happens.
void MainAutofillView::addEntry() {
    const auto spaces = model_->spaces();
    if (spaces.size() == 1) {
        model_->startCreating(spaces.front());
    } else if (spaces.size() >= 2) {
        choosingSpace_ = true;
        chooser_->setSpaces(spaces);
        refresh();
    }
}

// Both the section and the index are checked; the pointer is into listed_ and lasts only until
// refreshList() replaces it.
const AutofillRecord* MainAutofillView::recordAt(PickerListModel::Place place) const {
    if (place.section >= listed_.size() || place.index >= listed_[place.section].records.size())
        return nullptr;
    return &listed_[place.section].records[place.index];
}

void MainAutofillView::choose(PickerListModel::Place place) {
    const auto* chosen = recordAt(place);
    if (!chosen)
        return;
    const AutofillRecord record = *chosen; // select() may replace the lists
    model_->select(record);
}

void MainAutofillView::refresh() {
    // The chooser first (its flag is not reset by the model), then the form, then the list screen.
    if (choosingSpace_) {
        if (screens_->currentWidget() != chooser_) {
            screens_->setCurrentWidget(chooser_);
            chooser_->focusFirstChoice();
        }
        return;
    }
    // The form needs both a workspace to create in and an entry model; either missing means the
    // list screen.
    const bool formOpen = model_->creatingIn && model_->newEntry;
    if (formOpen) {
        // A form is built only when there is none or the model's entry is a different object; the
        // old form is hidden and deleted later, as below.
        if (!form_ || form_->model() != model_->newEntry) {
            if (form_) {
                form_->hide();
                form_->deleteLater();
            }
            // The form's cancel returns to the model, whose change then brings the list back
            // through refresh().
            form_ = new NewEntryFormView(
                model_->newEntry, model_->creatingIn->space.name.value_or(""), [this] { model_->cancelCreating(); },
                formScreen_);
            formScreen_->layout()->addWidget(form_);
        }
        screens_->setCurrentWidget(formScreen_);
        return;
    }
    if (form_) {
        // Later, not now: this may run inside one of the form's own buttons.
        form_->hide();
        form_->deleteLater();
        form_ = nullptr;
    }
    // The focus moves only on the way back; a refresh while the list is already shown leaves it
    // where it is.
    if (screens_->currentWidget() != listScreen_) {
        // Back from the chooser or the form: the keyboard is in the search field again.
        screens_->setCurrentWidget(listScreen_);
        search_->lineEdit()->setFocus();
    }
    refreshList();
}

void MainAutofillView::refreshList() {
    const AutofillListModel& m = *model_;
    // Header, search text, add button and notice are set on every refresh, even when the lists are
    // unchanged.
    header_->setHost(m.subject().value_or(""));
    search_->setText(m.searchText);
    // The add button shows only when the model can create and is not limited to one-time codes.
    add_->setVisible(m.canCreate() && !m.oneTimeCodesOnly());
    notice_->setVisible(m.notice.has_value());
    if (m.notice)
        notice_->setText(*m.notice);

    // When the model has a message or is busy, that page is shown and listed_ keeps its previous
    // sections.
    if (content_->showState(m.message, m.isBusy))
        return;
    if (m.records.empty() && m.others.empty()) {
        empty_->setSearchText(m.searchText);
        content_->setCurrentWidget(empty_);
        return;
    }

    // Rows are keyed by a hash of the record's identity (a collision would only let two rows share the current row)
    // and read from the model's lists when drawn.
    std::vector<Listed> listed;
    if (!m.records.empty()) {
        const auto& subject = m.subject();
        // A subject "shop" gives the title "Suggestions for shop"; a missing or empty subject
        // gives "Suggestions".
        listed.push_back({subject && !subject->empty() ? "Suggestions for " + *subject : "Suggestions", m.records});
    }
    if (!m.others.empty())
        listed.push_back({m.records.empty() ? "All items" : "Other items", m.others});
    // Sections match when their count, titles and lists all agree; then setSections() is skipped
    // and listed_ keeps its old lists.
    const bool same = listed.size() == listed_.size() &&
                      std::equal(listed.begin(), listed.end(), listed_.begin(), [](const Listed& a, const Listed& b) {
                          return a.title == b.title && a.records.isSameListAs(b.records);
                      });
    if (!same) {
        listed_ = std::move(listed);
        std::vector<PickerListModel::Section> sections;
        for (const auto& section : listed_)
            sections.push_back({QString::fromStdString(section.title), section.records.size()});
        content_->list()->setSections(std::move(sections));
    }
    // The list page is shown even when nothing changed, since a message, busy or empty page may
    // have been current.
    content_->setCurrentWidget(content_->list());
}

} // namespace keelfill::views
