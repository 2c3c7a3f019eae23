/*
 * Builds a rounded search box from a magnifying-glass symbol, a frameless line edit and a clear
 * button, and keeps it in two-way sync with a value owned by the caller. Typing and the clear
 * button go through changed with fromUser true, which hands the text to write and then calls
 * onCommit. setText goes through changed with fromUser false, so a value pushed in from outside is
 * never written back. paintEvent draws the box itself, which is why the line edit's base is made
 * transparent.
 */
#include "autofill/views/SearchField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "autofill/views/Controls.h"
#include "autofill/views/SystemSymbol.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

// Either callback may be empty; every place that calls one checks it first.
SearchField::SearchField(std::function<void(const std::string&)> write, std::function<void()> onCommit, QWidget* parent)
    : QWidget(parent), write_(std::move(write)), onCommit_(std::move(onCommit)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    auto* glass = new SymbolView(Symbol::magnifyingglass, 12, foreground(palette(), Foreground::secondary), this);
    glass->setWeight(1.2);
    row->addWidget(glass, 0, Qt::AlignVCenter);

    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setPlaceholderText(QStringLiteral("Search"));
    edit_->setFont(systemFont(13));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A transparent base lets the rounded box from paintEvent show through the field instead of a
    // filled rectangle.
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(palette);
    row->addWidget(edit_, 1);

    clear_ = new PlainButton(this);
    auto* clearLayout = new QHBoxLayout(clear_);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addWidget(
        new SymbolView(Symbol::xmarkCircleFill, 12, foreground(this->palette(), Foreground::secondary), clear_));
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    // Hidden at first because the field starts empty; changed keeps it in step from then on.
    clear_->setVisible(false);

    // textEdited fires only for user edits, not for setText or clear(), so programmatic changes
    // reach changed only through the explicit calls in the clear handler and setText.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { changed(text, true); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (onCommit_)
            onCommit_();
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        // The keyboard goes back to the field before the button hides: pressed from the keyboard, the button has
        // it, and hiding would hand it on to the list.
        edit_->setFocus(Qt::OtherFocusReason);
        edit_->clear();
        // clear() emits no textEdited, so the change is reported here by hand, with fromUser true
        // so that the owner's value is emptied as well.
        changed(QString(), true);
        if (onCommit_)
            onCommit_();
    });
}

// Every text change passes through here in the same order: clear-button visibility, then the write
// to the owner (user changes only), then onCommit.
void SearchField::changed(const QString& text, bool fromUser) {
    clear_->setVisible(!text.isEmpty());
    if (fromUser && write_)
        write_(text.toStdString());
    if (onCommit_)
        onCommit_();
}

void SearchField::setText(const std::string& text) {
    const QString value = QString::fromStdString(text);
    // Comparing first also means an owner that echoes each written value back through setText
    // triggers no second onCommit and no loop.
    if (edit_->text() == value)
        return;
    edit_->setText(value);
    // fromUser is false because the value came from the owner, so writing it back is skipped.
    changed(value, false);
}

std::string SearchField::text() const {
    return edit_->text().toStdString();
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the widget: a 200×30
    // widget gives a box from (0.5, 0.5) to (199.5, 29.5), so no edge is clipped.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath box;
    box.addRoundedRect(area, 8, 8);
    painter.fillPath(box, controlBackground(palette()));
    painter.setPen(QPen(primary(palette(), 0.06), 1));
    painter.drawPath(box);
}

} // namespace keelfill::views
