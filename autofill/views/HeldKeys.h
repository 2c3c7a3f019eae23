#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <optional>
#include <set>

class QKeyEvent;

namespace keelfill::views {

// One press of a key that acts (Return, Enter, Escape, and Space away from a text field) acts once, however long
// it is held. The window system repeats a held key: as presses marked as repeats, and on X11 also as a release and a
// press of the same time that Qt delivers unmarked when the two reach it apart (when the press goes to a window
// that has just come up, or the program was busy), so that they read as a new press. The first press goes through;
// every further press of that key is dropped until the key is released, in whichever of the program's windows it
// lands: the warning or the next screen that the first press brought up. A short press works as ever.
//
// Watches the whole application; install() puts it in place once (the windows' key bindings call it).
class HeldKeys : public QObject {
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HeldKeys(QObject* parent) : QObject(parent) {}

    // Whether this new press is the held key again.
    bool heldAgain(const QKeyEvent& press);
    // Whether the event belongs to the press decided last.
    bool samePress(const QKeyEvent& event, QObject* receiver) const;

    // One press reaches the filter several times: offered to the shortcuts (ShortcutOverride) and then, unless a
    // shortcut took it, as the key press; each to the window, then to the focus widget, then to its parents while
    // none takes it; and Qt offers a key press that a window passes on to the shortcuts once more. It is decided
    // once, when it first arrives.
    struct Press {
        Press(int pressed, quint64 at, bool repeated, bool dropped)
            : key(pressed), time(at), repeat(repeated), drop(dropped) {}
        int key;
        quint64 time;
        bool repeat;
        bool drop;
        bool offeredOnly = true; // no key press of it seen yet
        // The delivery seen last, for presses without a time (made by the program itself): the same event passed
        // on to the receiver's parent.
        const QEvent* event = nullptr;
        QPointer<QObject> receiver;
    };
    std::optional<Press> press_;
    std::set<int> held_;                // pressed, and not released since
    std::map<int, quint64> releasedAt_; // the time of each key's last release
};

} // namespace keelfill::views
