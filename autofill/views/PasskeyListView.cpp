#include "autofill/views/PasskeyListView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/EntryIconView.h"
#include "autofill/views/PickerParts.h"
#include "autofill/views/RowList.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

namespace {

// The record a passkey's badge is drawn from (the badge reads only these fields): always the passkey glyph on the
// credential tint.
AutofillRecord badgeRecord(const PasskeyRecord& passkey) {
    AutofillRecord record;
    record.iconDomain = passkey.host;
    record.type = 26;
    record.subtype = 66; // the subtype of passkey entries
    return record;
}

class PasskeyRow : public PlainButton {
public:
    // The row keeps the record's place in the model's list, not the record (nor its key): the click hands the
    // place back, and the view picks the model's record there.
    PasskeyRow(const PasskeyRecord& record, std::size_t index, std::function<void(std::size_t)> onSelect)
        : onSelect_(std::move(onSelect)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(10);
        icon_ = new EntryIconView(badgeRecord(record), 24, this);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* title = new QHBoxLayout;
        title->setSpacing(0);
        name_ = new TextLine(QString(), systemFont(13), Foreground::primary, Qt::ElideRight, this);
        displayName_ = new TextLine(QString(), systemFont(12), Foreground::secondary, Qt::ElideRight, this);
        title->addWidget(name_);
        title->addWidget(displayName_);
        title->addStretch(1);
        lines->addLayout(title);
        workspace_ = new TextLine(QString(), systemFont(12), Foreground::tertiary, Qt::ElideMiddle, this);
        lines->addWidget(workspace_);
        row->addLayout(lines, 1);
        highlightRowOnHover();
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onSelect_)
                onSelect_(index_);
        });
        setRecord(record, index);
    }

    void setRecord(const PasskeyRecord& record, std::size_t index) {
        index_ = index;
        icon_->setRecord(badgeRecord(record));
        name_->setText(record.name.empty() ? QStringLiteral("Unknown Name") : QString::fromStdString(record.name));
        displayName_->setText(QStringLiteral(" - ") + QString::fromStdString(record.displayName));
        workspace_->setText(QString::fromStdString(record.corvel.value_or("Unknown workspace")));
    }

private:
    std::size_t index_ = 0;
    std::function<void(std::size_t)> onSelect_;
    EntryIconView* icon_;
    TextLine* name_;
    TextLine* displayName_;
    TextLine* workspace_;
};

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

    content_ = new PickerContent(this);
    column->addWidget(content_, 1);

    subscription_ = model_->changed.connect([this] { refresh(); });
    refresh();
}

void PasskeyListView::refresh() {
    if (content_->showState(model_->message, model_->isBusy))
        return;
    std::vector<RowList::Item> items;
    const std::string title = "Sign in to " + model_->relyingParty();
    items.push_back({"section", true, [title] { return new SectionHeader(title); },
                     [title](QWidget* widget) { static_cast<SectionHeader*>(widget)->setText(title); }});
    const auto select = [weak = std::weak_ptr<PasskeyListModel>(model_)](std::size_t index) {
        const auto model = weak.lock();
        if (!model || index >= model->records.size())
            return;
        const PasskeyRecord picked = model->records[index]; // select() may replace the list
        model->select(picked);
    };
    for (std::size_t i = 0; i < model_->records.size(); ++i) {
        const std::string key = "passkey:" + model_->records[i].id();
        items.push_back(
            {key, false, [this, i, select] { return new PasskeyRow(model_->records[i], i, select); },
             [this, i](QWidget* widget) { static_cast<PasskeyRow*>(widget)->setRecord(model_->records[i], i); }});
    }
    content_->list()->setItems(std::move(items));
    content_->setCurrentWidget(content_->list());
}

} // namespace keelfill::views
