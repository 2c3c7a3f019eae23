#include "autofill/views/HeldKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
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

// What has the keyboard: the open pop-up list, else the window of the focused control.
QWidget* keyboardOwner() {
    if (QWidget* popUp = QApplication::activePopupWidget())
        return popUp;
    if (QWidget* focus = QApplication::focusWidget())
        return focus->window();
    return QApplication::activeWindow();
}

// The window system's times are milliseconds from some start of its own; nothing when `later` is not after `earlier`
// (they wrap after 49 days).
std::optional<quint64> elapsed(quint64 earlier, quint64 later) {
    if (later < earlier)
        return std::nullopt;
    return later - earlier;
}

// A press that Qt marked as a repeat, made a new one: its mark is cleared in place, so that every receiver of the
// event sees a new press. QKeyEvent keeps the mark to itself; its copy assignment, reached through a class of ours,
// sets the event to an unmarked copy of itself.
class NewPress : public QKeyEvent {
public:
    static void unmark(QKeyEvent& event) {
        if (!event.isAutoRepeat())
            return;
        NewPress copy(event);
        copy.m_autoRepeat = 0;
        QKeyEvent& (QKeyEvent::*assign)(const QKeyEvent&) = &NewPress::operator=;
        (event.*assign)(copy);
    }

private:
    explicit NewPress(const QKeyEvent& event) : QKeyEvent(event) {}
    using QKeyEvent::operator=;
};

} // namespace

void HeldKeys::install() {
    auto* app = QCoreApplication::instance();
    if (!app || app->findChild<HeldKeys*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new HeldKeys(app));
}

bool HeldKeys::samePress(const QKeyEvent& event, QObject* receiver) const {
    if (!press_ || press_->key != event.key() || press_->time != event.timestamp())
        return false;
    // The window system gives each press a time of its own (a repeat's press shares it with its release only).
    if (event.timestamp() != 0)
        return true;
    if (press_->markedRepeat != event.isAutoRepeat())
        return false;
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

bool HeldKeys::isRepeat(const QKeyEvent& press) const {
    const auto hold = holds_.find(press.key());
    const quint64 time = press.timestamp();
    // A repeat's release and press carry the same time; a person cannot press a key again within it.
    if (time != 0 && hold != holds_.end() && hold->second.releasedAt == time)
        return true;
    if (!press.isAutoRepeat())
        return false;
    // Presses the program makes itself have no time, and nothing to tell them by but the mark.
    if (time == 0)
        return true;
    // Marked, without a release of its time: a repeat whose release went to a window that no longer takes keys, or a
    // new press that Qt marked after the key's last release went elsewhere. A repeat follows the key's last press or
    // repeat at the window system's pace, while the program kept the keyboard and no release ended the hold (a
    // repeat's own release has its press's time).
    if (hold == holds_.end() || hold->second.lastAt == 0 || hold->second.keyboard != keyboardLost_ ||
        hold->second.releasedAt > hold->second.lastAt)
        return false;
    const quint64 pace = hold->second.repeating ? repeatInterval_ : repeatDelay_;
    const auto since = elapsed(hold->second.lastAt, time);
    // Room for a server that a busy machine slows down.
    return since && *since <= 2 * pace + 50;
}

bool HeldKeys::drops(const QKeyEvent& press, bool repeat, bool popUp) {
    const int key = press.key();
    auto hold = holds_.find(key);
    if (!repeat) {
        // A press in a pop-up list chooses or dismisses; its repeats do nothing in the window below.
        hold = holds_.insert_or_assign(key, Hold{canAct(key) && (popUp || actsHere(key))}).first;
    } else if (hold == holds_.end()) {
        // A repeat of a press never seen, held while another program had the keyboard: it counts as one that acted.
        hold = holds_.emplace(key, Hold{canAct(key)}).first;
    } else if (press.timestamp() != 0 && hold->second.releasedAt == press.timestamp() &&
               hold->second.keyboard == keyboardLost_ && hold->second.lastAt != 0) {
        // A repeat the times prove shows the window system's pace (a gap of seconds is a key held while its repeats
        // went elsewhere, not a pace).
        if (const auto since = elapsed(hold->second.lastAt, press.timestamp()); since && *since > 0 && *since < 5000)
            (hold->second.repeating ? repeatInterval_ : repeatDelay_) = *since;
    }
    const bool drop = repeat && canAct(key) && (hold->second.acted || actsHere(key));
    hold->second.lastAt = press.timestamp();
    hold->second.repeating = repeat;
    // A repeat never acts. It types only where its press typed (a press never seen, held while another program had
    // the keyboard, counts as one that acted) and only while the keyboard is still in a text field.
    if (drop)
        hold->second.acted = true;
    hold->second.keyboard = keyboardLost_;
    return drop;
}

bool HeldKeys::reaches(QObject* receiver) const {
    if (!press_ || !press_->owner)
        return true;
    const QWidget* owner = press_->owner;
    if (auto* shortcut = qobject_cast<QShortcut*>(receiver))
        receiver = shortcut->parent();
    auto* widget = qobject_cast<QWidget*>(receiver);
    // The windows themselves hand the press on to what has the keyboard.
    return !widget || widget->window() == owner;
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto& key = *static_cast<QKeyEvent*>(event);
        if (!samePress(key, watched)) {
            const bool repeat = isRepeat(key);
            QWidget* owner = keyboardOwner();
            const bool popUp = owner && owner == QApplication::activePopupWidget();
            const bool drop = drops(key, repeat, popUp);
            press_.emplace(key.key(), key.timestamp(), key.isAutoRepeat(), drop, !repeat && key.isAutoRepeat(), owner);
        }
        if (event->type() == QEvent::KeyPress)
            press_->offeredOnly = false;
        press_->event = event;
        press_->receiver = watched;
        if (press_->unmark)
            NewPress::unmark(key);
        if (!press_->drop && reaches(watched))
            return false;
        // Taken here: no shortcut and no widget sees it (an accepted override keeps it from the shortcuts, and the
        // key press that follows is dropped as well).
        event->accept();
        return true;
    }
    case QEvent::Shortcut: {
        // The shortcuts Qt finds for a press it has offered: those of what had the keyboard alone.
        const auto& shortcut = *static_cast<QShortcutEvent*>(event);
        if (!press_ || !press_->offeredOnly || shortcut.key().isEmpty() || shortcut.key()[0].key() != press_->key ||
            reaches(watched))
            return false;
        event->accept();
        return true;
    }
    case QEvent::KeyRelease: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        // A press of the same time after it is a repeat, however Qt marked the two. A release of a press never seen
        // (made while another program had the keyboard) counts as one that acted.
        holds_.try_emplace(key.key(), Hold{canAct(key.key())}).first->second.releasedAt = key.timestamp();
        if (!key.isAutoRepeat() && press_ && press_->key == key.key())
            press_.reset();
        return false;
    }
    case QEvent::ApplicationStateChange:
        // The repeats that come after another program had the keyboard may belong to presses this program never saw.
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
            ++keyboardLost_;
            for (auto& [key, hold] : holds_)
                hold.acted = true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace keelfill::views
