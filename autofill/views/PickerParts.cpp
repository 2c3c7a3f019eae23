/*
 * Builds the pickers' two small state widgets, each from a symbol and wrapped text in a box
 * layout. NoticeBanner puts an info symbol to the left of text that takes the rest of the width,
 * and paints a faint wash of the secondary colour behind both. EmptyState centres a symbol above a
 * line of text between two equal stretches. Its setSearchText switches the symbol and the text
 * together between the nothing-stored message and the no-results message.
 */
#include "autofill/views/PickerParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "autofill/views/SystemSymbol.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WrappedText.h"

namespace keelfill::views {

NoticeBanner::NoticeBanner(const std::string& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    auto* symbol = new SymbolView(Symbol::infoCircle, 14, foreground(palette(), Foreground::secondary), this);
    // Top-aligned, so the symbol stays beside the first line when the text wraps.
    row->addWidget(symbol, 0, Qt::AlignTop);
    text_ = new WrappedText(systemFont(12), Foreground::secondary, this);
    // Stretch 1 gives the text all the width the symbol leaves.
    row->addWidget(text_, 1, Qt::AlignTop);
    setText(text);
}

void NoticeBanner::setText(const std::string& text) {
    text_->setText(QString::fromStdString(text));
}

QString NoticeBanner::text() const {
    return text_->text();
}

void NoticeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the background is painted here; the child widgets draw themselves on top of it.
    painter.fillRect(rect(), withOpacity(foreground(palette(), Foreground::secondary), 0.08));
}

EmptyState::EmptyState(const std::string& searchText, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the equal one after the text keep the symbol and the text centred
    // vertically.
    column->addStretch(1);
    symbol_ = new SymbolView(Symbol::tray, 34, foreground(palette(), Foreground::tertiary), this);
    symbol_->setWeight(0.7); // light
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    text_ = new WrappedText(systemFont(13), Foreground::secondary, this);
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
    column->addStretch(1);
    setSearchText(searchText);
}

void EmptyState::setSearchText(const std::string& searchText) {
    // Only an empty string counts as no search, so a text of spaces shows the no-results message.
    if (searchText.empty()) {
        symbol_->setSymbol(Symbol::tray);
        text_->setText(QStringLiteral("No credentials available"));
    } else {
        symbol_->setSymbol(Symbol::magnifyingglass);
        text_->setText(QStringLiteral("No results for \"%1\"").arg(QString::fromStdString(searchText)));
    }
}

QString EmptyState::text() const {
    return text_->text();
}

} // namespace keelfill::views
