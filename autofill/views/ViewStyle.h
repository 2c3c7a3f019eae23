#pragma once

// How the views turn the design's system fonts, label styles and named system colours into Qt terms. Sizes in
// points are device-independent pixels here, so a 13-point font is a 13-pixel font.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace keelfill::views {

// The label styles: primary text, and the two dimmer levels below it.
enum class Foreground { primary, secondary, tertiary };

QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// Dark when the window colour is dark: the palette is what tells the appearance here.
bool isDark(const QPalette& palette);

// The text colour of a level (the window text colour, dimmed for the lower levels).
QColor foreground(const QPalette& palette, Foreground level);
// The primary text colour at the given opacity (the faint circles behind small buttons use 0.08).
QColor primary(const QPalette& palette, double opacity);

QColor controlBackground(const QPalette& palette);
// The hover fill of list rows.
QColor unemphasizedSelectedContentBackground(const QPalette& palette);
// The keyboard focus: the palette's accent (highlight) colour.
QColor focusColor(const QPalette& palette);
QColor systemOrange();
QColor systemRed();

QColor withOpacity(QColor color, double opacity);

// Fills the widget's background with the window colour, as every window content does.
void useWindowBackground(QWidget* widget);

} // namespace keelfill::views
