#pragma once

// The small building blocks every view uses: the plain button (no bezel, the whole rectangle clickable, a hover
// flag), the forms' push button, the faint divider, the round symbol button of headers, and the keyboard shortcuts
// of the cancel and default actions.

#include <QAbstractButton>
#include <QPushButton>
#include <functional>

#include "autofill/views/SystemSymbol.h"

class QKeyEvent;
class QShortcut;

namespace keelfill::views {

// A button without bezel or pressed look of its own. It shows whatever its layout holds (children never take the
// mouse, so the whole rectangle is the hit area) over a background drawn by `background` (given the hover flag).
// Tab reaches it and Space, Return or Enter press it; while it has the keyboard focus a ring in the accent colour
// follows its shape (a rounded rectangle of `focusRadius`, or the circle of a round button).
class PlainButton : public QAbstractButton {
    Q_OBJECT

public:
    using Background = std::function<void(QPainter&, const QRectF&, bool hovering)>;

    explicit PlainButton(QWidget* parent = nullptr);

    void setBackground(Background background);
    bool hovering() const { return hovering_; }
    void setFocusRadius(double radius) { focusRadius_ = radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    Background background_;
    bool hovering_ = false;
    double focusRadius_ = 6;
};

// The header buttons: a symbol in a 22 x 22 frame on a circle of the primary colour at 8 %.
class CircleSymbolButton : public PlainButton {
    Q_OBJECT

public:
    CircleSymbolButton(Symbol symbol, double symbolPoints, QWidget* parent = nullptr);
};

// A push button of the forms ("Cancel", the save button, "Retry"), drawn by the style. Return and Enter press it
// while it has the keyboard, as in a dialog, ahead of the window's default action. With the keyboard on it, however
// it got there, it shows the plain buttons' focus ring (the style's frame of the default button looks the same with
// the keyboard on it or not); and the default button looks like one only while Return would press it, not while
// another button has the keyboard.
class PushButton : public QPushButton {
    Q_OBJECT

public:
    explicit PushButton(const QString& text, QWidget* parent = nullptr);

    // Whether it is drawn as the default button now.
    bool showsAsDefault() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A horizontal line of the separator colour at 50 % opacity.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The keyboard focus ring of the plain controls and list rows: 2 points of the accent colour just inside `area`.
void paintFocusRing(QPainter& painter, const QRectF& area, double radius, const QPalette& palette);

// Whether the widget, with the keyboard on it, takes Return for itself rather than leave it to the window's default
// action: the plain and push buttons do.
bool takesReturnItself(const QWidget* widget);

// Return or the keypad's Enter without another modifier: the keys of a window's default action.
bool isReturnKey(const QKeyEvent* event);

// Escape anywhere in the window runs the action, while `scope` is visible and enabled. One binding per screen:
// two active bindings of the same key would cancel each other out. Binding a window's keys also makes each press
// of a key that acts act once, however long it is held (HeldKeys).
QShortcut* bindCancelShortcut(QWidget* scope, std::function<void()> action);
// Return (and Enter) anywhere in the window clicks the button, when it is enabled, while `scope` is visible; a
// focused PlainButton or PushButton takes the key for itself instead.
QShortcut* bindDefaultShortcut(QWidget* scope, QAbstractButton* button);

} // namespace keelfill::views
