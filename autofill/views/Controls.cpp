#include "autofill/views/Controls.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QShortcut>

#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus); // a click leaves the focus where it was
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

void PlainButton::setBackground(Background background) {
    background_ = std::move(background);
    update();
}

QSize PlainButton::sizeHint() const {
    return layout() ? layout()->totalSizeHint() : QSize(0, 0);
}

QSize PlainButton::minimumSizeHint() const {
    return layout() ? layout()->totalMinimumSize() : QSize(0, 0);
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (background_)
        background_(painter, QRectF(rect()), hovering_);
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), focusRadius_, palette());
}

void PlainButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PlainButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PlainButton::childEvent(QChildEvent* event) {
    // Whatever the label holds, the click belongs to the button.
    if (event->added())
        if (auto* child = qobject_cast<QWidget*>(event->child()))
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    QAbstractButton::childEvent(event);
}

CircleSymbolButton::CircleSymbolButton(Symbol symbol, double symbolPoints, QWidget* parent) : PlainButton(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new SymbolView(symbol, symbolPoints * 0.8, foreground(palette(), Foreground::secondary), this);
    label->setWeight(1.4); // semibold
    layout->addWidget(label, 0, Qt::AlignCenter);
    setFixedSize(22, 22);
    setFocusRadius(11); // the ring follows the circle
    setBackground([this](QPainter& painter, const QRectF& area, bool) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary(palette(), 0.08));
        painter.drawEllipse(area);
    });
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(primary(palette(), 0.18), 0.5));
}

void paintFocusRing(QPainter& painter, const QRectF& area, double radius, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusColor(palette), 2));
    const QRectF ring = area.adjusted(1, 1, -1, -1);
    const double r = std::min(radius, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

QShortcut* bindCancelShortcut(QWidget* scope, std::function<void()> action) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), scope);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, scope, [action = std::move(action)] { action(); });
    return shortcut;
}

QShortcut* bindDefaultShortcut(QWidget* scope, QAbstractButton* button) {
    auto* shortcut = new QShortcut(scope);
    shortcut->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled() && button->isVisible())
            button->click();
    });
    return shortcut;
}

} // namespace keelfill::views
