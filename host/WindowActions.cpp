#include "host/WindowActions.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>

#include "autofill/views/SelectSpaceView.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/WindowPicture.h"

namespace keelfill::host {

namespace {

using views::TextLine;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The alert the window has open, if any: while it shows, nothing else in the window takes the user's input.
QDialog* openAlert(QWidget* window) {
    for (auto* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->isModal())
            return dialog;
    return nullptr;
}

// Where the user can act now: the open alert, else the window.
QWidget* scope(QWidget* window) {
    if (QDialog* alert = openAlert(window))
        return alert;
    return window;
}

// A button's text as the user reads it: "&&" is an ampersand, a lone "&" marks the mnemonic.
QString withoutMnemonic(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

// The names a button goes by: its text, the lines it shows, its accessible name and its help text.
QStringList namesOf(QAbstractButton* button) {
    QStringList names;
    if (!button->text().isEmpty())
        names << withoutMnemonic(button->text());
    for (auto* line : button->findChildren<TextLine*>())
        if (line->isVisible() && !line->text().isEmpty())
            names << line->text();
    if (!button->accessibleName().isEmpty())
        names << button->accessibleName();
    if (!button->toolTip().isEmpty())
        names << button->toolTip();
    return names;
}

// The button on screen named `name`; a button whose name begins with `name` and a blank when none has it whole.
// An enabled one is preferred; `disabled` tells that only disabled ones have the name.
QAbstractButton* buttonNamed(QWidget* where, const QString& name, bool& disabled) {
    disabled = false;
    for (const bool whole : {true, false}) {
        QAbstractButton* found = nullptr;
        for (auto* button : where->findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            for (const auto& candidate : namesOf(button))
                if (whole ? candidate == name : candidate.startsWith(name + u' ')) {
                    if (button->isEnabled())
                        return button;
                    found = button;
                }
        }
        if (found) {
            disabled = true;
            return nullptr;
        }
    }
    return nullptr;
}

// The control of the form field labelled `label`: its text field, else its pop-up.
QWidget* fieldControl(QWidget* where, const QString& label) {
    for (auto* line : where->findChildren<TextLine*>(QStringLiteral("fieldLabel"))) {
        if (!line->isVisible() || line->text() != label || !line->parentWidget())
            continue;
        for (auto* edit : line->parentWidget()->findChildren<QLineEdit*>())
            if (edit->isVisible())
                return edit;
        for (auto* popUp : line->parentWidget()->findChildren<QComboBox*>())
            if (popUp->isVisible())
                return popUp;
    }
    return nullptr;
}

// The time of a key event made here, in milliseconds: as the window system gives them, one of its own for each press
// and each release, so that the window tells one press (offered to its shortcuts, then pressed) from the next.
quint64 keyTime() {
    static QElapsedTimer clock;
    static quint64 last = 0;
    if (!clock.isValid())
        clock.start();
    last = std::max(last + 1, static_cast<quint64>(clock.elapsed()) + 1);
    return last;
}

// One press and release of the key, the press at `pressedAt` (the time its offer to the shortcuts had).
void sendKey(QWidget* target, int key, const QString& text = {}, quint64 pressedAt = keyTime()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    press.setTimestamp(pressedAt);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    release.setTimestamp(keyTime());
    QCoreApplication::sendEvent(target, &release);
}

// Chooses the row reading `text` as the user would in the pop-up.
Attempt choose(QComboBox* popUp, const QString& text, const std::string& field) {
    const int index = popUp->findText(text, Qt::MatchExactly);
    if (index < 0)
        return {false, "the pop-up " + quoted(field) + " has no row reading the text given"};
    if (popUp->currentIndex() == index)
        return {true, {}};
    if (!popUp->isEnabled())
        return {false, "the pop-up " + quoted(field) + " is disabled"};
    popUp->setCurrentIndex(index);
    Q_EMIT popUp->activated(index);
    return {true, {}};
}

// Replaces the field's text by typing: everything selected, then the new text (or a delete when it is empty).
Attempt typeInto(QLineEdit* edit, const platform::SecretString& secret, const std::string& field) {
    if (!edit->isEnabled() || edit->isReadOnly())
        return {false, "the field " + quoted(field) + " takes no text now"};
    QString text = QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size()));
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    if (text.isEmpty())
        sendKey(edit, Qt::Key_Backspace);
    else
        sendKey(edit, Qt::Key_unknown, text);
    const bool typed = edit->text() == text;
    text.fill(QChar(0));
    if (!typed)
        return {false, "the field " + quoted(field) + " did not take the text given"};
    return {true, {}};
}

Attempt click(QWidget* window, const std::string& name) {
    bool disabled = false;
    auto* button = buttonNamed(scope(window), QString::fromStdString(name), disabled);
    if (!button)
        return {false, disabled ? "the button " + quoted(name) + " is disabled" : "no button named " + quoted(name)};
    button->click();
    return {true, {}};
}

Attempt chooseWorkspace(QWidget* window, const std::string& name) {
    const QString wanted = QString::fromStdString(name);
    QWidget* where = scope(window);
    // The chooser before a new entry: a row per workspace, showing its name.
    for (auto* chooser : where->findChildren<views::SelectSpaceView*>()) {
        if (!chooser->isVisible())
            continue;
        for (auto* row : chooser->findChildren<QAbstractButton*>())
            if (row->isVisible() && row->isEnabled())
                for (auto* line : row->findChildren<TextLine*>())
                    if (line->text() == wanted) {
                        row->click();
                        return {true, {}};
                    }
    }
    // A form's workspace picker.
    if (auto* popUp = qobject_cast<QComboBox*>(fieldControl(where, QStringLiteral("Workspace")))) {
        if (popUp->findText(wanted, Qt::MatchExactly) >= 0)
            return choose(popUp, wanted, "Workspace");
    }
    return {false, "no workspace named " + quoted(name)};
}

Attempt type(QWidget* window, const UserAction& action) {
    QWidget* control = fieldControl(scope(window), QString::fromStdString(action.target));
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return typeInto(edit, action.text, action.target);
    if (auto* popUp = qobject_cast<QComboBox*>(control))
        return choose(popUp, QString::fromUtf8(action.text.data(), static_cast<qsizetype>(action.text.size())),
                      action.target);
    return {false, "no field labelled " + quoted(action.target)};
}

// A key goes where the window would take it: to the open alert; else to the widget that has the focus when it
// claims the key ahead of the window's shortcuts (a focused button takes Return); else to the shortcut bound to it
// that is active now; else to the widget that has the focus.
Attempt press(QWidget* window, const std::string& name) {
    const int key = keyCode(name);
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    if (QDialog* alert = openAlert(window)) {
        sendKey(alert->focusWidget() ? alert->focusWidget() : alert, key, text);
        return {true, {}};
    }
    QWidget* focus = window->focusWidget();
    if (focus && !focus->isVisible())
        focus = nullptr;
    if (focus) {
        QKeyEvent claim(QEvent::ShortcutOverride, key, Qt::NoModifier, text);
        claim.setTimestamp(keyTime());
        claim.ignore();
        QCoreApplication::sendEvent(focus, &claim);
        if (claim.isAccepted()) {
            sendKey(focus, key, text, claim.timestamp());
            return {true, {}};
        }
    }
    for (auto* shortcut : window->findChildren<QShortcut*>()) {
        auto* shortcutScope = qobject_cast<QWidget*>(shortcut->parent());
        if (!shortcut->isEnabled() || !shortcutScope || !shortcutScope->isVisible() || !shortcutScope->isEnabled())
            continue;
        for (const auto& sequence : shortcut->keys())
            if (sequence.count() == 1 && sequence[0].key() == key) {
                Q_EMIT shortcut->activated();
                return {true, {}};
            }
    }
    if (focus) {
        sendKey(focus, key, text);
        return {true, {}};
    }
    return {false, "the key " + name + " does nothing here"};
}

} // namespace

bool selectRow(QWidget* window, const QString& name) {
    // A picker's list answers a row's name as it reads (Qt::DisplayRole; section titles are not enabled): the row
    // is scrolled into view and clicked at the centre of its rectangle, as the user would.
    for (auto* list : window->findChildren<QAbstractItemView*>()) {
        if (!list->isVisible() || !list->model())
            continue;
        const auto* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (!(model->flags(index) & Qt::ItemIsEnabled) || model->data(index, Qt::DisplayRole).toString() != name)
                continue;
            list->scrollTo(index);
            const QPointF centre = QRectF(list->visualRect(index)).center();
            const QPointF global = list->viewport()->mapToGlobal(centre);
            QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(list->viewport(), &press);
            QCoreApplication::sendEvent(list->viewport(), &release);
            return true;
        }
    }
    // Other rows are buttons that show a line reading the name.
    for (auto* line : window->findChildren<TextLine*>()) {
        if (line->text() != name || !line->isVisible())
            continue;
        for (QWidget* up = line->parentWidget(); up && up != window; up = up->parentWidget())
            if (auto* button = qobject_cast<QAbstractButton*>(up); button && button->isEnabled()) {
                button->click();
                return true;
            }
    }
    return false;
}

Attempt perform(QWidget* window, const UserAction& action) {
    switch (action.kind) {
    case UserAction::Kind::press:
        return press(window, action.target);
    case UserAction::Kind::click:
        return click(window, action.target);
    case UserAction::Kind::chooseWorkspace:
        return chooseWorkspace(window, action.target);
    case UserAction::Kind::type:
        return type(window, action);
    case UserAction::Kind::selectRow:
        if (selectRow(scope(window), QString::fromStdString(action.target)))
            return {true, {}};
        return {false, "no row named " + quoted(action.target)};
    }
    return {};
}

QImage picture(QWidget* window, bool reveal) {
    QPixmap shot = views::pictureOf(window, reveal);
    if (QDialog* alert = openAlert(window)) {
        const QPixmap sheet = views::pictureOf(alert, reveal);
        QPainter painter(&shot);
        painter.fillRect(shot.rect(), QColor(0, 0, 0, 40)); // the window dims behind its alert
        const QPoint at((shot.width() - sheet.width()) / 2, (shot.height() - sheet.height()) / 2);
        painter.drawPixmap(at, sheet);
    }
    return shot.toImage();
}

} // namespace keelfill::host
