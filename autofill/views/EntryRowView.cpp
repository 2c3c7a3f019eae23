/*
 * Builds the record rows of the lists. ContainerLine shows a record's workspace and, when present,
 * its vault. EntryRowView stacks the badge, the name line and a ContainerLine. HoverRow wraps an
 * EntryRowView in a PlainButton, so the whole row is clickable and calls back when clicked. Each
 * setRecord passes the new record down to its children, and the widgets are reused rather than
 * rebuilt.
 */
#include "autofill/views/EntryRowView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "autofill/views/EntryIconView.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranGlyphView.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WorkspaceTint.h"

namespace keelfill::views {

ContainerLine::ContainerLine(const AutofillRecord& record, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The logo starts with a fixed glyph and tint, and setRecord at the end of the constructor
    // replaces both with the record's own.
    logo_ = new VelloranGlyphView(VelloranCodepoint::logoCorvel, 12, WorkspaceTint::cloud(), this);
    workspace_ = new TextLine(QString(), systemFont(12), Foreground::tertiary, Qt::ElideMiddle, this);
    bar_ = new TextLine(QStringLiteral("|"), systemFont(12), Foreground::tertiary, Qt::ElideNone, this);
    vaultGlyph_ =
        new VelloranGlyphView(VelloranCodepoint::vault, 12, foreground(palette(), Foreground::secondary), this);
    vault_ = new TextLine(QString(), systemFont(12), Foreground::tertiary, Qt::ElideMiddle, this);
    row->addWidget(logo_, 0, Qt::AlignVCenter);
    row->addWidget(workspace_, 0, Qt::AlignVCenter);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    row->addWidget(vaultGlyph_, 0, Qt::AlignVCenter);
    row->addWidget(vault_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setRecord(record);
}

void ContainerLine::setRecord(const AutofillRecord& record) {
    logo_->setGlyph(record.isZorvex ? VelloranCodepoint::logoZorvex : VelloranCodepoint::logoCorvel,
                    WorkspaceTint::of(record));
    workspace_->setText(QString::fromStdString(WorkspaceTint::label(record)));
    const bool vault = !record.vault.empty();
    vault_->setText(QString::fromStdString(record.vault));
    // The bar, vault glyph and vault name are hidden together when the vault is empty, so no lone
    // "|" is left trailing the workspace label.
    bar_->setVisible(vault);
    vaultGlyph_->setVisible(vault);
    vault_->setVisible(vault);
}

bool ContainerLine::showsVault() const {
    // isHidden() reports the explicit hide from setRecord even before the window is shown, when
    // isVisible() would still be false for every child.
    return !vault_->isHidden();
}

EntryRowView::EntryRowView(const AutofillRecord& record, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    icon_ = new EntryIconView(record, 24, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->setSpacing(0);
    name_ = new TextLine(QString(), systemFont(13), Foreground::primary, Qt::ElideRight, this);
    detail_ = new TextLine(QString(), systemFont(12), Foreground::secondary, Qt::ElideRight, this);
    // The name and the detail sit side by side with no spacing, because the detail's own " - "
    // separates them. The stretch after them keeps the detail right next to the name instead of
    // spreading the two apart.
    title->addWidget(name_, 0, Qt::AlignVCenter);
    title->addWidget(detail_, 0, Qt::AlignVCenter);
    title->addStretch(1);
    lines->addLayout(title);
    container_ = new ContainerLine(record, this);
    lines->addWidget(container_);
    // The text column takes all the width the badge leaves, so long names are cut with an ellipsis
    // rather than widening the row.
    row->addLayout(lines, 1);
    setRecord(record);
}

void EntryRowView::setRecord(const AutofillRecord& record) {
    icon_->setRecord(record);
    name_->setText(record.name.empty() ? QStringLiteral("Unknown Name") : QString::fromStdString(record.name));
    detail_->setText(QStringLiteral(" - ") + QString::fromStdString(record.detail));
    // The detail's text is set even when it is empty, but it is hidden then, so a record without a
    // detail shows no dangling " - ".
    detail_->setVisible(!record.detail.empty());
    container_->setRecord(record);
}

HoverRow::HoverRow(const AutofillRecord& record, std::function<void()> onSelect, QWidget* parent)
    : PlainButton(parent), onSelect_(std::move(onSelect)) {
    auto* layout = new QHBoxLayout(this);
    // The 6-point side margins keep the row content clear of the edges of the hover highlight.
    layout->setContentsMargins(6, 0, 6, 0);
    content_ = new EntryRowView(record, this);
    layout->addWidget(content_);
    highlightRowOnHover();
    // The lambda reads onSelect_ at click time, so a callback set later through setOnSelect takes
    // effect. An empty callback makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onSelect_)
            onSelect_();
    });
}

void HoverRow::setRecord(const AutofillRecord& record) {
    content_->setRecord(record);
}

} // namespace keelfill::views
