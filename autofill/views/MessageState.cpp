/*
 * Shows a centred message with an optional red warning triangle above it, the stretches above and
 * below holding the pair in the vertical middle. setMessage() changes the text and the triangle
 * together, and the two readers report what is shown.
 */
#include "autofill/views/MessageState.h"

#include <QVBoxLayout>

#include "autofill/views/SystemSymbol.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WrappedText.h"

namespace keelfill::views {

MessageState::MessageState(const std::string& text, bool isError, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);
    warning_ = new SymbolView(Symbol::exclamationmarkTriangle, 40, systemRed(), this);
    column->addWidget(warning_, 0, Qt::AlignHCenter);
    text_ = new WrappedText(systemFont(13), Foreground::secondary, this);
    text_->setAlignment(Qt::AlignCenter);
    text_->setContentsMargins(16, 16, 16, 16);
    column->addWidget(text_);
    column->addStretch(1);
    setMessage(text, isError);
}

void MessageState::setMessage(const std::string& text, bool isError) {
    text_->setText(QString::fromStdString(text));
    warning_->setVisible(isError);
}

QString MessageState::text() const {
    return text_->text();
}

// isHidden() answers from the triangle's own flag, so the result holds even while the view itself
// is not on screen.
bool MessageState::showsWarning() const {
    return !warning_->isHidden();
}

} // namespace keelfill::views
