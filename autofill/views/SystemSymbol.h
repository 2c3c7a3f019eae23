#pragma once

// The handful of system symbol images the views use, drawn by us as simple line pictures, so that they never
// depend on an icon theme or on the icon font (the globe stands in when that font is missing).

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace keelfill::views {

enum class Symbol {
    globe,
    xmark,
    xmarkCircleFill,
    chevronLeft,
    plus,
    exclamationmarkTriangle,
    infoCircle,
    tray,
    magnifyingglass,
    eye,
    eyeSlash,
    arrowTriangle2Circlepath,
};

// Draws the symbol fitted into the rectangle (kept square, centred). weight scales the stroke: 1 regular,
// larger for bolder fonts.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color, double weight = 1.0);

// One symbol in a fixed square frame (side in points), in the given colour.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(Symbol symbol, double side, QColor color, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }
    void setSymbol(Symbol symbol);
    QColor color() const { return color_; }
    void setWeight(double weight);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    double side_;
    QColor color_;
    double weight_ = 1.0;
};

} // namespace keelfill::views
