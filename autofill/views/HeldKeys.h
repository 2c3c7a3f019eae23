#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <optional>

class QKeyEvent;
class QWidget;

namespace keelfill::views {

// A key belongs to what has the keyboard when it goes down, and a key held down acts at most once.
//
// What has the keyboard: an open pop-up list, else the window of the focused control. A press reaches that window's
// controls and shortcuts alone. Qt's pop-up list closes while it is offered the press that chooses (Return) or
// dismisses (Escape), and Qt then looks for a shortcut and a receiver in the window below, whose default or cancel
// action would act on the same press: one Return would choose the vault and save, one Escape close the list and the
// form.
//
// Held keys: the keys that act rather than type (Return, Enter, Escape, and Space away from a text field) would act
// again with each repeat the window system sends, and once the first press has moved the keyboard into a text field
// (a form that opens, a save button that hands the keyboard on), the repeats of a held Space would type blanks there.
// So each press decides, when it goes down, whether it acts; its repeats follow that decision wherever the keyboard
// lands, in this window or another, until the key goes down again: the repeats of a press that acted are dropped, and
// those of a press that typed in a text field type there as ever.
//
// A press is a repeat only when it is one: a release and a press of the same time are a pair (X11 repeats a held key
// so; Qt leaves such a pair unmarked when the two reach it apart: when the program is busy, or the press goes to a
// window that has just come up), and a press Qt marks as a repeat is one only when it follows the key's previous
// press or repeat at the key's repeat pace and the program has not lost the keyboard since. Qt's X11 layer keeps a
// key's repeat mark when the key's last release went to another program, and marks the key's next press, seconds
// later, as a repeat: such a press is a new one, and it reaches the controls unmarked, so that a field types it and a
// button acts on it. A lost release (a modal window swallows it, another program grabs the keyboard) never costs the
// user a press.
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

    // Whether the press, arriving for the first time, is a repeat of the key's last press.
    bool isRepeat(const QKeyEvent& press) const;
    // Whether the press, arriving for the first time, is dropped: a repeat of a press that acted. Records it.
    bool drops(const QKeyEvent& press, bool repeat, bool popUp);
    // Whether the event belongs to the press decided last.
    bool samePress(const QKeyEvent& event, QObject* receiver) const;
    // Whether the press decided last may reach the receiver: a control or a shortcut of what had the keyboard.
    bool reaches(QObject* receiver) const;

    // One press reaches the filter several times: offered to the shortcuts (ShortcutOverride) and then, unless a
    // shortcut took it, as the key press; each to the window, then to the focus widget, then to its parents while
    // none takes it; and Qt offers a key press that a window passes on to the shortcuts once more. It is decided
    // once, when it first arrives.
    struct Press {
        Press(int pressed, quint64 at, bool marked, bool dropped, bool fresh, QWidget* keyboard)
            : key(pressed), time(at), markedRepeat(marked), drop(dropped), unmark(fresh), owner(keyboard) {}
        int key;
        quint64 time;
        bool markedRepeat; // as Qt marked it
        bool drop;
        bool unmark;             // a new press that Qt marked as a repeat: its events lose the mark
        QPointer<QWidget> owner; // the pop-up list or the window that had the keyboard
        bool offeredOnly = true; // no key press of it seen yet
        // The delivery seen last, for presses without a time (made by the program itself): the same event passed
        // on to the receiver's parent.
        const QEvent* event = nullptr;
        QPointer<QObject> receiver;
    };
    std::optional<Press> press_;

    // What the last new press of a key decided, and what the filter saw of the key since.
    struct Hold {
        bool acted;             // its repeats are dropped
        quint64 releasedAt = 0; // the time of the key's last release, 0 when none
        quint64 lastAt = 0;     // the time of the key's last press or repeat, 0 when none
        bool repeating = false; // that was a repeat: the next comes at the repeat interval, not after the delay
        unsigned keyboard = 0;  // the program's keyboard count then
    };
    std::map<int, Hold> holds_;

    // How often the program has lost the keyboard to another program.
    unsigned keyboardLost_ = 0;
    // The pace of the window system's repeats, in its milliseconds, as its times show it: the delay after a press,
    // and the interval between repeats. The X server's own until a held key shows another.
    quint64 repeatDelay_ = 660;
    quint64 repeatInterval_ = 40;
};

} // namespace keelfill::views
