#pragma once

// Pictures of what a window shows. A field that holds a secret is marked once, where it is made; every picture of
// the window then draws it as dots unless the caller reveals secrets, whatever the field's state when the picture is
// taken (shown in clear through the eye or Generate, on a page not shown, in a window being closed).

#include <QPixmap>

class QLineEdit;
class QWidget;

namespace keelfill::views {

// Marks the field as holding a secret.
void markSecret(QLineEdit* field);

// The widget as drawn, with every secret field in it shown as dots unless `reveal`.
QPixmap pictureOf(QWidget* widget, bool reveal);

} // namespace keelfill::views
