#include "autofill/views/PasskeyListView.h"

#include <QVBoxLayout>

#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/PickerListView.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

namespace {

// A passkey's row: always the passkey glyph on the credential tint (its badge is drawn as a passkey entry's), the
// name (or "Unknown Name") with " - " and the display name (even when empty), and the workspace label (or "Unknown
// workspace" when it has none; an empty label stays empty).
PickerRow rowOf(const PasskeyRecord& passkey) {
    PickerRow row;
    row.badge.iconDomain = passkey.host;
    row.badge.type = 26;
    row.badge.subtype = 66; // the subtype of passkey entries
    row.name = passkey.name.empty() ? QStringLiteral("Unknown Name") : QString::fromStdString(passkey.name);
    row.detail = QStringLiteral(" - ") + QString::fromStdString(passkey.displayName);
    row.place = QString::fromStdString(passkey.corvel.value_or("Unknown workspace"));
    return row;
}

} // namespace

PasskeyListView::PasskeyListView(std::shared_ptr<PasskeyListModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setMinimumSize(460, 360);
    useWindowBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new BrandHeader(
        model_->relyingParty(), [this] { model_->cancel(); }, this);
    column->addWidget(header_);
    column->addWidget(new Divider(this));

    content_ = new PickerContent(
        [this](PickerListModel::Place place) {
            const auto* passkey = passkeyAt(place);
            return passkey ? rowOf(*passkey) : PickerRow{};
        },
        [this](PickerListModel::Place place) -> std::uint64_t {
            const auto* passkey = passkeyAt(place);
            return passkey ? std::hash<std::string>{}(passkey->id()) : 0;
        },
        this);
    content_->list()->setOnChoose([this](PickerListModel::Place place) { choose(place); });
    column->addWidget(content_, 1);

    subscription_ = model_->changed.connect([this] { refresh(); });
    refresh();
    // The keyboard's order: the list, then the close button.
    QWidget::setTabOrder(content_->list(), header_->closeButton());
}

void PasskeyListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The picker opens with the keyboard on its list (set here: mounting the view in its window took any earlier
    // focus away).
    if (!opened_) {
        opened_ = true;
        content_->list()->setFocus(Qt::OtherFocusReason);
    }
}

void PasskeyListView::refresh() {
    if (content_->showState(model_->message, model_->isBusy))
        return;
    // Rows are keyed by the passkey's identifier and read from the model's list when drawn.
    content_->list()->setSections(
        {{QStringLiteral("Sign in to ") + QString::fromStdString(model_->relyingParty()), model_->records.size()}});
    content_->setCurrentWidget(content_->list());
}

const PasskeyRecord* PasskeyListView::passkeyAt(PickerListModel::Place place) const {
    return place.section == 0 && place.index < model_->records.size() ? &model_->records[place.index] : nullptr;
}

void PasskeyListView::choose(PickerListModel::Place place) {
    const auto* chosen = passkeyAt(place);
    if (!chosen)
        return;
    const PasskeyRecord picked = *chosen; // select() may replace the list
    model_->select(picked);
}

} // namespace keelfill::views
