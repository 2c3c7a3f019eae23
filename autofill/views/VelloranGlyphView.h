#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

class QPainter;

namespace keelfill::views {

// One glyph of the icon font in a square frame of `size` points, or the globe symbol in the same colour when the
// font is missing or the code point is not a Unicode scalar.
class VelloranGlyphView : public QWidget {
    Q_OBJECT

public:
    VelloranGlyphView(std::int64_t codepoint, double size, QColor color, QWidget* parent = nullptr);

    std::int64_t codepoint() const { return codepoint_; }
    QColor color() const { return color_; }
    void setGlyph(std::int64_t codepoint, QColor color);
    // Whether the font's glyph is drawn (else the globe).
    bool showsFontGlyph() const;

    QSize sizeHint() const override;

    // Draws what the view draws, into any square: shared with the record badge.
    static void paint(QPainter& painter, const QRectF& frame, std::int64_t codepoint, double size, const QColor& color);
    static bool drawsFontGlyph(std::int64_t codepoint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t codepoint_;
    double size_;
    QColor color_;
};

} // namespace keelfill::views
