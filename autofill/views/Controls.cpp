#include "autofill/views/Controls.h"

#include <QApplication>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "autofill/views/HeldKeys.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

namespace {

// Return on a focused button presses it. The button claims the key when the window asks whether a shortcut may
// have it (the default action's), then clicks once per press, as Space does, not again while the key is held.
bool pressedByReturn(QAbstractButton* button, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isReturnKey(key))
        return false;
    key->accept();
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
        button->click();
    return true;
}

} // namespace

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

bool PlainButton::event(QEvent* event) {
    return pressedByReturn(this, event) || QAbstractButton::event(event);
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

PushButton::PushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // The default button's look follows the keyboard from button to button.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (isDefault())
            update();
    });
}

bool PushButton::event(QEvent* event) {
    return pressedByReturn(this, event) || QPushButton::event(event);
}

bool PushButton::showsAsDefault() const {
    if (!isDefault())
        return false;
    const QWidget* focus = window()->focusWidget();
    return !focus || focus == this || !takesReturnItself(focus);
}

void PushButton::paintEvent(QPaintEvent*) {
    // As QPushButton draws itself, but the button that Return presses is the one that looks like it: the default
    // button loses its look while another button has the keyboard (and takes Return itself), and the button with
    // the keyboard shows the ring however the keyboard got there, a mouse press released off it included.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!showsAsDefault())
        option.features &= ~QStyleOptionButton::DefaultButton;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), 3, palette());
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

bool takesReturnItself(const QWidget* widget) {
    return qobject_cast<const PlainButton*>(widget) || qobject_cast<const PushButton*>(widget);
}

bool isReturnKey(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QShortcut* bindCancelShortcut(QWidget* scope, std::function<void()> action) {
    HeldKeys::install();
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), scope);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, scope, [action = std::move(action)] { action(); });
    return shortcut;
}

QShortcut* bindDefaultShortcut(QWidget* scope, QAbstractButton* button) {
    HeldKeys::install();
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
