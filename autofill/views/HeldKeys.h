#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <optional>

class QKeyEvent;

namespace keelfill::views {

// A key held down acts at most once, and a press that acted never types. The keys that act rather than type
// (Return, Enter, Escape, and Space away from a text field) would act again with each repeat the window system
// sends, and once the first press has moved the keyboard into a text field (a form that opens, a save button that
// hands the keyboard on), the repeats of a held Space would type blanks there. So each press decides, when it goes
// down, whether it acts; its repeats follow that decision wherever the keyboard lands, in this window or another,
// until the key goes down again: the repeats of a press that acted are dropped, and those of a press that typed in a
// text field type there as ever.
//
// A press is a repeat only when it shows it: Qt marks it so, or, on X11, it comes as a release and a press of the
// same time (Qt leaves such a pair unmarked when the two reach it apart: when the program is busy, or the press goes
// to a window that has just come up). Any other press is a new one and acts, whether or not the release before it
// reached the program (a modal window swallows it, another program grabs the keyboard): a lost release never costs
// the user a press.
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

    // Whether the press, arriving for the first time, is dropped: a repeat of a press that acted.
    bool drops(const QKeyEvent& press);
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

    // What the last new press of a key that can act decided, until the key goes down again.
    struct Hold {
        bool acted;             // its repeats are dropped
        quint64 releasedAt = 0; // the time of the key's last unmarked release since, 0 when none
    };
    std::map<int, Hold> holds_;
};

} // namespace keelfill::views
