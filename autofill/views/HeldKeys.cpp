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

// The keys whose presses can act: held down, they would act again with each repeat.
bool canAct(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space;
}

// Whether a press of the key acts where the keyboard is now, rather than type.
bool actsHere(int key) {
    return key != Qt::Key_Space || !takesText(QApplication::focusWidget());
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

bool HeldKeys::drops(const QKeyEvent& press) {
    const int key = press.key();
    if (!canAct(key))
        return false;
    const auto hold = holds_.find(key);
    // A repeat's release and press carry the same time; a person cannot press a key again within it.
    const bool repeat = press.isAutoRepeat() || (press.timestamp() != 0 && hold != holds_.end() &&
                                                 hold->second.releasedAt == press.timestamp());
    if (!repeat) {
        holds_.insert_or_assign(key, Hold{actsHere(key)});
        return false;
    }
    // A repeat never acts. It types only where its press typed (a press never seen, held while another program had
    // the keyboard, counts as one that acted) and only while the keyboard is still in a text field.
    return hold == holds_.end() || hold->second.acted || actsHere(key);
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto& key = *static_cast<QKeyEvent*>(event);
        if (!samePress(key, watched))
            press_.emplace(key.key(), key.timestamp(), key.isAutoRepeat(), drops(key));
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
            // A release of a press never seen (made while another program had the keyboard) counts as one that
            // acted: a press of the same time after it is that press's repeat.
            if (canAct(key.key()))
                holds_.try_emplace(key.key(), Hold{true}).first->second.releasedAt = key.timestamp();
            if (press_ && press_->key == key.key())
                press_.reset();
        }
        return false;
    }
    case QEvent::ApplicationStateChange:
        // The repeats that come after another program had the keyboard may belong to presses this program never saw.
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
            for (auto& [key, hold] : holds_)
                hold.acted = true;
        return false;
    default:
        return false;
    }
}

} // namespace keelfill::views
