/*
 * Maps the design's font sizes and named colours onto Qt fonts and palette colours. Every colour
 * except the two fixed system ones comes from the palette passed in, so the colours follow a light
 * or dark palette without any state of their own.
 */
#include "autofill/views/ViewStyle.h"

#include <QWidget>

namespace keelfill::views {

QFont systemFont(double points, QFont::Weight weight) {
    QFont font; // the application font stands in for the system font
    // Rounds to whole pixels and keeps at least one, so 0.4 points gives a 1-pixel font rather
    // than an invalid size.
    font.setPixelSize(std::max(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

bool isDark(const QPalette& palette) {
    // Lightness runs 0 to 255, so 128 splits it in half.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor foreground(const QPalette& palette, Foreground level) {
    switch (level) {
    case Foreground::primary:
        return palette.color(QPalette::WindowText);
    case Foreground::secondary:
        return withOpacity(palette.color(QPalette::WindowText), 0.55);
    case Foreground::tertiary:
        return withOpacity(palette.color(QPalette::WindowText), 0.32);
    }
    // Reached only for a value outside the three enumerators.
    return palette.color(QPalette::WindowText);
}

QColor primary(const QPalette& palette, double opacity) {
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

QColor controlBackground(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

QColor unemphasizedSelectedContentBackground(const QPalette& palette) {
    // A dark window gets the stronger tint so the hover fill stays as visible as on light.
    return withOpacity(palette.color(QPalette::WindowText), isDark(palette) ? 0.14 : 0.09);
}

QColor focusColor(const QPalette& palette) {
    // Reads the Active group, so the colour does not change when the window loses focus.
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor systemOrange() {
    return QColor(255, 149, 0);
}

QColor systemRed() {
    return QColor(255, 59, 48);
}

QColor withOpacity(QColor color, double opacity) {
    // Multiplies the alpha the colour already has: alpha 0.5 at opacity 0.55 gives 0.275.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

void useWindowBackground(QWidget* widget) {
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window);
}

} // namespace keelfill::views
