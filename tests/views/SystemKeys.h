#pragma once

// Keys as the window system hands them to Qt (each with its time and its repeat mark), for the tests of what the
// program does with keys held down and with presses whose release never reached it.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

namespace keelfill::views::test {

// The window the window system gives the keyboard: a window that comes up modal takes it, and the window below gets
// it back when that one goes, as a window manager hands it on.
inline QWidget* windowWithTheKeyboard() {
    static QPointer<QWidget> before;
    QWidget* active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    if (!active && before && before->isVisible())
        active = before;
    if (!active)
        return nullptr;
    if (!active->isModal())
        before = active;
    if (QApplication::activeWindow() != active) {
        active->activateWindow();
        QApplication::setActiveWindow(active);
    }
    return active;
}

// A key event as the window system hands it to Qt, with its time and its repeat mark: to the window that has the
// keyboard, or to `to` (a window that a modal one has just blocked, say, whose events Qt drops). Qt then does with it
// what it does with any: offers a press to the shortcuts first, and delivers nothing to a blocked window.
inline void systemKey(QEvent::Type type, Qt::Key key, ulong time, bool repeat,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr) {
    QWidget* target = to ? to : windowWithTheKeyboard();
    ASSERT_NE(target, nullptr);
    const QString text = key == Qt::Key_Space                            ? QStringLiteral(" ")
                         : key == Qt::Key_Escape                         ? QStringLiteral("\x1b")
                         : key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                                                                         : QString();
    QWindowSystemInterface::handleExtendedKeyEvent(target->windowHandle(), time, type, key, modifiers, 0, 0, 0, text,
                                                   repeat);
    QWindowSystemInterface::flushWindowSystemEvents();
}

// The window system's clock, in milliseconds, moved on by `step`.
inline ulong keyTime(ulong step) {
    static ulong now = 1'000'000;
    return now += step;
}

// What the program gets on X11 from one key held down while the window system repeats it, each step after
// `between` ran (the work the previous one started): the press; repeats as a release and a press of one time, marked
// as such when the press had reached Qt with the release, unmarked when the two reached it apart (a busy program, a
// window just come up); presses marked as repeats without a release (as other window systems send them); and the one
// release at the end.
inline void holdKey(Qt::Key key, const std::function<void()>& between,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ulong time = keyTime(1'000);
    const auto step = [&](QEvent::Type type, bool repeat) {
        systemKey(type, key, time, repeat, modifiers);
        between();
    };
    step(QEvent::KeyPress, false);
    for (int round = 0; round < 3; ++round) {
        time = keyTime(round == 0 ? 600 : 40);
        step(QEvent::KeyRelease, true);
        step(QEvent::KeyPress, true);
        time = keyTime(40);
        step(QEvent::KeyRelease, false);
        step(QEvent::KeyPress, false);
        time = keyTime(40);
        step(QEvent::KeyPress, true);
    }
    time = keyTime(40);
    step(QEvent::KeyRelease, false);
}

// One short press and release, as the window system delivers it.
inline void tapKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    systemKey(QEvent::KeyPress, key, keyTime(1'000), false, modifiers);
    systemKey(QEvent::KeyRelease, key, keyTime(90), false, modifiers);
}

} // namespace keelfill::views::test
