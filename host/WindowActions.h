#pragma once

// The host's hands in the request's window: what a user does there (press a key, click a named button, choose a
// workspace, type into a form field, select a row), and the picture of what the window shows. While the window has
// an alert open, only the alert can be acted on, as on screen.

#include <QImage>
#include <QString>
#include <string>

#include "host/KeelfillCommand.h"

class QWidget;

namespace keelfill::host {

// One try of an action: done, or not (yet), with the line that says why.
struct Attempt {
    bool done = false;
    std::string why;
};

// Tries the action once, on what the window shows now.
Attempt perform(QWidget* window, const UserAction& action);

// Clicks the first row named `name` of a list on screen; false when no list on screen has one.
bool selectRow(QWidget* window, const QString& name);

// What the window shows, with the alert it has open (if any) drawn over its middle. Every secret field shows dots,
// whatever its state, unless `reveal`.
QImage picture(QWidget* window, bool reveal);

} // namespace keelfill::host
