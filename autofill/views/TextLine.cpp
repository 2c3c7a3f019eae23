/*
 * Paints a single line of text cut to the widget's current width, in a fixed colour or in one
 * taken from the palette by label level. Both size hints come from the font metrics of the full
 * text, so setText triggers layout as well as a repaint. The fixed vertical policy pins the height
 * to one line.
 */
#include "autofill/views/TextLine.h"

#include <QFontMetrics>
#include <QPainter>

namespace keelfill::views {

TextLine::TextLine(QString text, QFont font, Foreground level, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), level_(level), elide_(elide) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TextLine::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QString TextLine::shownText() const {
    // Cut afresh on each call from the current width, so a resize needs no extra bookkeeping.
    return fontMetrics().elidedText(text_, elide_, width());
}

void TextLine::setFixedColor(QColor color) {
    fixedColor_ = color;
    update();
}

QColor TextLine::color() const {
    // A default QColor is invalid, so the palette level applies until setFixedColor gets a valid
    // colour; passing an invalid one goes back to the level.
    return fixedColor_.isValid() ? fixedColor_ : foreground(palette(), level_);
}

QSize TextLine::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize TextLine::minimumSizeHint() const {
    // Shrinks down to an ellipsis, never below.
    const QFontMetrics metrics = fontMetrics();
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("…")) + 1), metrics.height()};
}

void TextLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace keelfill::views
