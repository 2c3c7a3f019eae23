/*
 * Draws one code point of the icon font centred in a square, or the globe symbol when the font
 * isn't there or the value isn't a Unicode scalar. All drawing goes through the static paint, so
 * the widget and other callers get the same picture. The widget only holds the code point, size
 * and colour, and repaints when setGlyph changes them.
 */
#include "autofill/views/VelloranGlyphView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include "autofill/views/SystemSymbol.h"
#include "autofill/views/VelloranFont.h"

namespace keelfill::views {

namespace {

bool isScalar(std::int64_t codepoint) {
    // Unicode scalars are 0 to 0x10FFFF minus the surrogate range; only these are turned into a
    // char32_t below.
    return codepoint >= 0 && codepoint <= 0x10FFFF && !(codepoint >= 0xD800 && codepoint <= 0xDFFF);
}

} // namespace

VelloranGlyphView::VelloranGlyphView(std::int64_t codepoint, double size, QColor color, QWidget* parent)
    : QWidget(parent), codepoint_(codepoint), size_(size), color_(color) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VelloranGlyphView::setGlyph(std::int64_t codepoint, QColor color) {
    if (codepoint_ == codepoint && color_ == color)
        return;
    codepoint_ = codepoint;
    color_ = color;
    update();
}

bool VelloranGlyphView::drawsFontGlyph(std::int64_t codepoint) {
    // Font availability is checked first, and the first such check anywhere registers the font.
    return VelloranFont::isAvailable() && isScalar(codepoint);
}

bool VelloranGlyphView::showsFontGlyph() const {
    return drawsFontGlyph(codepoint_);
}

QSize VelloranGlyphView::sizeHint() const {
    const int side = std::max(1, qCeil(size_));
    return {side, side};
}

void VelloranGlyphView::paint(QPainter& painter, const QRectF& frame, std::int64_t codepoint, double size,
                              const QColor& color) {
    if (!drawsFontGlyph(codepoint)) {
        paintSymbol(painter, Symbol::globe, frame, color);
        return;
    }
    QFont font(VelloranFont::familyName);
    font.setPixelSize(std::max(1, qRound(size)));
    // The range check in drawsFontGlyph makes this cast lossless.
    const char32_t scalar = static_cast<char32_t>(codepoint);
    const QString glyph = QString::fromUcs4(&scalar, 1);
    // One line; a glyph wider than its frame shrinks, down to half its size.
    const double width = QFontMetricsF(font).horizontalAdvance(glyph);
    // Example: size 18, a frame 18 wide and an advance of 24 give a scale of 0.75, so 13.5 rounds
    // to 14 px. An advance of 48 would give 0.375, raised to 0.5, so 9 px. The width > 0 test
    // keeps the division defined.
    if (width > frame.width() && width > 0) {
        const double scale = std::max(0.5, frame.width() / width);
        font.setPixelSize(std::max(1, qRound(size * scale)));
    }
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, glyph);
    painter.restore();
}

void VelloranGlyphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), codepoint_, size_, color_);
}

} // namespace keelfill::views
