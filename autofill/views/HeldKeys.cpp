#include "autofill/views/HeldKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace keelfill::views {

namespace {

// Space types a blank into a text field, where a held one repeats as any letter does.
bool takesText(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* popUp = qobject_cast<const QComboBox*>(widget);
    return popUp && popUp->isEditable();
}

// The keys that act rather than type or move: held down, they would act again with each repeat.
bool actsOnce(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    case Qt::Key_Space:
        return !takesText(QApplication::focusWidget());
    default:
        return false;
    }
}

} // namespace

void HeldKeys::install() {
    auto* app = QCoreApplication::instance();
    if (!app || app->findChild<HeldKeys*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new HeldKeys(app));
}

bool HeldKeys::samePress(const QKeyEvent& event, QObject* receiver) const {
    if (!press_ || press_->key != event.key() || press_->time != event.timestamp() ||
        press_->repeat != event.isAutoRepeat())
        return false;
    // The window system gives each press a time of its own (a repeat's press shares it with its release only).
    if (event.timestamp() != 0)
        return true;
    // A press without a time: its key press after its override, or the same event passed on to a parent.
    if (event.type() == QEvent::KeyPress && press_->offeredOnly && press_->event != &event)
        return true;
    if (press_->event != &event || !press_->receiver)
        return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget)
        return false;
    if (press_->receiver->isWindowType())
        return true;
    auto* before = qobject_cast<QWidget*>(press_->receiver.data());
    return before && before != widget && widget->isAncestorOf(before);
}

bool HeldKeys::heldAgain(const QKeyEvent& press) {
    const int key = press.key();
    if (!actsOnce(key))
        return false;
    const bool again =
        press.isAutoRepeat() || held_.contains(key) ||
        // A repeat's release and press carry the same time; a person cannot press a key again within it.
        (press.timestamp() != 0 && releasedAt_.contains(key) && releasedAt_.at(key) == press.timestamp());
    held_.insert(key);
    return again;
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto& key = *static_cast<QKeyEvent*>(event);
        if (!samePress(key, watched))
            press_.emplace(key.key(), key.timestamp(), key.isAutoRepeat(), heldAgain(key));
        if (event->type() == QEvent::KeyPress)
            press_->offeredOnly = false;
        press_->event = event;
        press_->receiver = watched;
        if (!press_->drop)
            return false;
        // Taken here: no shortcut and no widget sees it (an accepted override keeps it from the shortcuts, and the
        // key press that follows is dropped as well).
        event->accept();
        return true;
    }
    case QEvent::KeyRelease: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!key.isAutoRepeat()) {
            held_.erase(key.key());
            releasedAt_[key.key()] = key.timestamp();
            if (press_ && press_->key == key.key())
                press_.reset();
        }
        return false;
    }
    case QEvent::ApplicationStateChange:
        // The release of a key held while another program took the keyboard never reaches us.
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
            held_.clear();
        return false;
    default:
        return false;
    }
}

} // namespace keelfill::views
