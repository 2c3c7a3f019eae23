#include "autofill/views/WindowPicture.h"

#include <QLineEdit>
#include <utility>
#include <vector>

namespace keelfill::views {

namespace {

constexpr const char* secretProperty = "keelfillSecret";

bool isMarkedSecret(const QLineEdit* field) {
    return field->property(secretProperty).toBool();
}

} // namespace

void markSecret(QLineEdit* field) {
    field->setProperty(secretProperty, true);
}

QPixmap pictureOf(QWidget* widget, bool reveal) {
    // Each secret field is switched to dots for the moment of the picture only, and back to what the user chose.
    std::vector<std::pair<QLineEdit*, QLineEdit::EchoMode>> masked;
    if (!reveal) {
        std::vector<QLineEdit*> fields;
        if (auto* self = qobject_cast<QLineEdit*>(widget))
            fields.push_back(self);
        for (auto* field : widget->findChildren<QLineEdit*>())
            fields.push_back(field);
        for (auto* field : fields)
            if (isMarkedSecret(field) && field->echoMode() != QLineEdit::Password) {
                masked.emplace_back(field, field->echoMode());
                field->setEchoMode(QLineEdit::Password);
            }
    }
    QPixmap shot = widget->grab();
    for (const auto& [field, mode] : masked)
        field->setEchoMode(mode);
    return shot;
}

} // namespace keelfill::views
