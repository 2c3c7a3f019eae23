/*
 * A spinner drawn as twelve spokes around the widget's centre. A timer starts when the widget is
 * shown and stops when it is hidden. Each timeout advances step_ and repaints, and paintEvent
 * fades each spoke by how many steps it trails step_. The widget lets mouse events through to
 * whatever is under it.
 */
#include "autofill/views/ProgressIndicator.h"

#include <QPainter>
#include <QtMath>

#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

namespace {
constexpr int spokes = 12;
}

ProgressIndicator::ProgressIndicator(double side, QWidget* parent) : QWidget(parent), side_(side) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 80 ms per step, so one full turn takes 12 × 80 = 960 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

QSize ProgressIndicator::sizeHint() const {
    const int side = qCeil(side_);
    return {side, side};
}

void ProgressIndicator::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void ProgressIndicator::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void ProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Drawn at side_, shrunk to fit when the widget is smaller.
    const double side = std::min({side_, double(width()), double(height())});
    painter.translate(QRectF(rect()).center());
    const QColor color = foreground(palette(), Foreground::primary);
    // Spoke thickness is 8% of the side but at least 1.5: 2.56 for a side of 32, and 1.5 for 16,
    // whose 1.28 is raised.
    QPen pen(color, std::max(1.5, side * 0.08), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // Example: step_ 2 and spoke 5 give (2 - 5 + 12) % 12 = 9 steps old, so the opacity is 1 -
        // 0.75 × 9 / 12 = 0.4375.
        const int age = (step_ - i + spokes) % spokes; // 0 is the newest spoke
        pen.setColor(withOpacity(color, 1.0 - 0.75 * age / spokes));
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokes);
        // Each spoke runs from 25% to 45% of the side out from the centre, so it stays inside half
        // the side.
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.restore();
    }
}

} // namespace keelfill::views
