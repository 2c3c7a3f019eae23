/*
 * Draws a fixed set of symbols as antialiased line art with QPainter, and wraps one symbol in a
 * small fixed-size widget. Each symbol fits the largest square centred in the given area.
 * paintSymbol derives one pen from the colour, side and weight, plus an inset square for outlines,
 * then switches on the symbol. Every coordinate is a fraction of the side s, so any size scales
 * the same way. The painter is saved on entry and restored on exit, so the caller's pen, brush and
 * composition mode come back unchanged.
 */
#include "autofill/views/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace keelfill::views {

namespace {

// Example: a 20×12 area gives a 12×12 square with the same centre.
QRectF square(const QRectF& rect) {
    const double side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

// An almond shape drawn from a point 4% in from the left to one 4% in from the right, over the top
// and back under the bottom. Each half is one cubic curve whose control points sit 12% in from the
// top or bottom edge.
QPainterPath eyeOutline(const QRectF& r) {
    QPainterPath path;
    const QPointF left(r.left() + r.width() * 0.04, r.center().y());
    const QPointF right(r.right() - r.width() * 0.04, r.center().y());
    path.moveTo(left);
    path.cubicTo(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.12),
                 QPointF(r.right() - r.width() * 0.3, r.top() + r.height() * 0.12), right);
    path.cubicTo(QPointF(r.right() - r.width() * 0.3, r.bottom() - r.height() * 0.12),
                 QPointF(r.left() + r.width() * 0.3, r.bottom() - r.height() * 0.12), left);
    return path;
}

// Fills a triangle with its point at tip, facing angleDegrees in screen angles (y grows
// downwards). The two back corners lie length away at ±2.6 radians from that direction, about 31°
// either side of straight back, in the pen's colour.
void arrowHead(QPainter& p, QPointF tip, double angleDegrees, double length) {
    const double a = qDegreesToRadians(angleDegrees);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip + QPointF(std::cos(a + 2.6) * length, std::sin(a + 2.6) * length));
    head.lineTo(tip + QPointF(std::cos(a - 2.6) * length, std::sin(a - 2.6) * length));
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

} // namespace

void paintSymbol(QPainter& p, Symbol symbol, const QRectF& area, const QColor& color, double weight) {
    const QRectF r = square(area);
    const double s = r.width();
    // A zero or negative side draws nothing, and returning before save keeps save and restore
    // paired.
    if (s <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The stroke grows with the side and the weight but never drops below one pixel: s = 12 with
    // weight 1.2 gives 12 × 0.085 × 1.2 ≈ 1.22.
    QPen pen(color, std::max(1.0, s * 0.085 * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // Half the pen width plus 4% of the side keeps outlined circles inside the square; with the
    // numbers above, the inset is ≈ 0.61 + 0.48 ≈ 1.09.
    const double inset = pen.widthF() / 2 + s * 0.04;
    const QRectF inner = r.adjusted(inset, inset, -inset, -inset);

    switch (symbol) {
    case Symbol::globe: {
        p.drawEllipse(inner);
        p.drawLine(QPointF(inner.left(), c.y()), QPointF(inner.right(), c.y()));
        p.drawLine(QPointF(c.x(), inner.top()), QPointF(c.x(), inner.bottom()));
        // The meridian is an ellipse 44% as wide as the globe.
        p.drawEllipse(QRectF(c.x() - inner.width() * 0.22, inner.top(), inner.width() * 0.44, inner.height()));
        const double dy = inner.height() * 0.28;
        // Latitude lines sit 28% of the height above and below the equator. Their half-length is
        // the circle's half-chord at that height, cut by 8% so the ends stay inside the outline.
        // For a 10×10 inner square: dy = 2.8, √(25 − 7.84) ≈ 4.14, so dx ≈ 3.81. The max keeps the
        // root's argument non-negative.
        const double dx = std::sqrt(std::max(0.0, 0.25 * inner.width() * inner.width() - dy * dy)) * 0.92;
        p.drawLine(QPointF(c.x() - dx, c.y() - dy), QPointF(c.x() + dx, c.y() - dy));
        p.drawLine(QPointF(c.x() - dx, c.y() + dy), QPointF(c.x() + dx, c.y() + dy));
        break;
    }
    case Symbol::xmark: {
        // The cross is pulled in by a further 14% of the side on every edge.
        const QRectF x = inner.adjusted(s * 0.14, s * 0.14, -s * 0.14, -s * 0.14);
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
        break;
    }
    case Symbol::xmarkCircleFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(r.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
        // The cross is cut out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Under DestinationOut only the source alpha counts, so an opaque pen of any colour clears
        // the disc where it strokes; the restore at the end resets the mode.
        QPen cut(Qt::black, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap);
        p.setPen(cut);
        // The cross spans the middle third of the square.
        const QRectF x = r.adjusted(s * 0.33, s * 0.33, -s * 0.33, -s * 0.33);
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
        break;
    }
    // An open path: the tip is 16% of the side left of centre, and the two ends are 14% right of
    // centre and 30% above and below it.
    case Symbol::chevronLeft: {
        QPainterPath path;
        path.moveTo(c.x() + s * 0.14, c.y() - s * 0.3);
        path.lineTo(c.x() - s * 0.16, c.y());
        path.lineTo(c.x() + s * 0.14, c.y() + s * 0.3);
        p.drawPath(path);
        break;
    }
    case Symbol::plus: {
        // The arms reach 36% of the side from the centre, measured from s rather than inner.
        const double h = s * 0.36;
        p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
        break;
    }
    case Symbol::exclamationmarkTriangle: {
        QPainterPath path;
        path.moveTo(c.x(), inner.top() + s * 0.04);
        path.lineTo(inner.right(), inner.bottom() - s * 0.06);
        path.lineTo(inner.left(), inner.bottom() - s * 0.06);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(c.x(), c.y() - s * 0.12), QPointF(c.x(), c.y() + s * 0.12));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The dot's radius follows the stroke width, so it stays in proportion to the stem at any
        // weight.
        const double dot = pen.widthF() * 0.65;
        p.drawEllipse(QPointF(c.x(), c.y() + s * 0.27), dot, dot);
        break;
    }
    case Symbol::infoCircle: {
        p.drawEllipse(inner);
        p.drawLine(QPointF(c.x(), c.y() - s * 0.04), QPointF(c.x(), c.y() + s * 0.24));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const double dot = pen.widthF() * 0.7;
        p.drawEllipse(QPointF(c.x(), c.y() - s * 0.2), dot, dot);
        break;
    }
    case Symbol::tray: {
        QPainterPath path;
        const double top = inner.top() + s * 0.2;
        const double bottom = inner.bottom() - s * 0.14;
        const double mid = c.y() + s * 0.08;
        path.moveTo(inner.left() + s * 0.14, top);
        path.lineTo(inner.right() - s * 0.14, top);
        path.lineTo(inner.right(), mid);
        path.lineTo(inner.right(), bottom);
        path.lineTo(inner.left(), bottom);
        path.lineTo(inner.left(), mid);
        path.closeSubpath();
        p.drawPath(path);
        // An open line along the middle height that dips by 10% of the side in the centre, drawn
        // over the box outline.
        QPainterPath lip;
        lip.moveTo(inner.left(), mid);
        lip.lineTo(c.x() - s * 0.16, mid);
        lip.lineTo(c.x() - s * 0.1, mid + s * 0.1);
        lip.lineTo(c.x() + s * 0.1, mid + s * 0.1);
        lip.lineTo(c.x() + s * 0.16, mid);
        lip.lineTo(inner.right(), mid);
        p.drawPath(lip);
        break;
    }
    case Symbol::magnifyingglass: {
        const double radius = s * 0.28;
        // The lens centre sits 8% of the side up and left of centre, leaving room for the handle.
        const QPointF lens(c.x() - s * 0.08, c.y() - s * 0.08);
        p.drawEllipse(lens, radius, radius);
        // Offset (k, k) from the lens centre is the point on the rim at 45° towards the bottom
        // right. For s = 12, the radius is 3.36 and k ≈ 2.38; the handle runs from there to the
        // inner square's corner.
        const double k = radius / std::sqrt(2.0);
        p.drawLine(lens + QPointF(k, k), QPointF(inner.right(), inner.bottom()));
        break;
    }
    case Symbol::eye:
    case Symbol::eyeSlash: {
        const QRectF band(inner.left(), c.y() - s * 0.3, inner.width(), s * 0.6);
        p.drawPath(eyeOutline(band));
        p.drawEllipse(c, s * 0.13, s * 0.13);
        // eyeSlash is the eye plus a diagonal from top left to bottom right.
        if (symbol == Symbol::eyeSlash)
            p.drawLine(QPointF(inner.left() + s * 0.08, inner.top() + s * 0.08),
                       QPointF(inner.right() - s * 0.08, inner.bottom() - s * 0.08));
        break;
    }
    case Symbol::arrowTriangle2Circlepath: {
        // The ring is pulled in 6% of the side at the sides and 10% at top and bottom. drawArc
        // counts in 1/16 degree, counter-clockwise from three o'clock, so the arcs cover 20°–170°
        // and 200°–350°, leaving two 30° gaps.
        const QRectF ring = inner.adjusted(s * 0.06, s * 0.1, -s * 0.06, -s * 0.1);
        // Two arcs, each ending in an arrow head, chasing each other round the ring.
        p.drawArc(ring, 20 * 16, 150 * 16);
        p.drawArc(ring, 200 * 16, 150 * 16);
        const double rx = ring.width() / 2;
        const double ry = ring.height() / 2;
        const auto at = [&](double degrees) {
            const double a = qDegreesToRadians(degrees);
            // The sine is subtracted because screen y grows downwards.
            return QPointF(c.x() + rx * std::cos(a), c.y() - ry * std::sin(a));
        };
        // Screen angles (y grows downwards) of the direction of travel where each arc ends.
        arrowHead(p, at(170), -(170 + 90), s * 0.2);
        // Example: the arc ending at 350° travels towards 350 + 90 = 440°, i.e. 80°, nearly
        // straight up. Negated for a downward y, −440° also points up on screen.
        arrowHead(p, at(350), -(350 + 90), s * 0.2);
        break;
    }
    }
    p.restore();
}

// Fixed to its hint so that layouts never stretch it; it ignores the mouse so clicks reach the
// widget beneath, such as the button that holds it.
SymbolView::SymbolView(Symbol symbol, double side, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), side_(side), color_(color) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(Symbol symbol) {
    // An unchanged symbol skips the repaint; setWeight repaints every time.
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

void SymbolView::setWeight(double weight) {
    weight_ = weight;
    update();
}

QSize SymbolView::sizeHint() const {
    // The side is rounded up and at least 1: 12.5 gives 13×13, and 0 gives 1×1.
    const int side = std::max(1, qCeil(side_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSymbol(painter, symbol_, QRectF(rect()), color_, weight_);
}

} // namespace keelfill::views
