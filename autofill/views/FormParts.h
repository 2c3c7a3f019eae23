#pragma once

// Pieces shared by the two forms: the labelled field, the picker bound to an id, the failure alert, and
// moving texts between the models and the text fields.

#include <QComboBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "autofill/support/SecretBytes.h"

class QLineEdit;
class QMessageBox;

namespace keelfill::views {

// A labelled control: the label (11 points, medium, secondary) with an orange dot for required fields, and the
// control below it.
QWidget* labelledField(const QString& label, bool required, QWidget* control, QWidget* parent);
QWidget* labelledField(const QString& label, bool required, QLayout* control, QWidget* parent);

// A pop-up picker whose rows are (text, id) pairs and whose selection is an id. Choosing a row reports its id;
// rows and selection set from the model never report anything.
class IdPicker : public QComboBox {
    Q_OBJECT

public:
    explicit IdPicker(std::function<void(const std::string&)> onChoose, QWidget* parent = nullptr);

    // Replaces the rows when they differ from the current ones.
    void setRows(const std::vector<std::pair<std::string, std::string>>& rows);
    // Selects the row of this id; no row when none has it.
    void select(const std::string& id);
    std::string selectedId() const;

private:
    std::vector<std::pair<std::string, std::string>> rows_;
    std::function<void(const std::string&)> onChoose_;
};

// Shows the bound text in the field, leaving the field (its cursor, its selection) alone when it shows it already.
void showText(QLineEdit* field, const std::string& text);
// The same for a secret: nothing but the field keeps a plain copy.
void showSecret(QLineEdit* field, const SecretString& secret);
SecretString secretOf(const QString& text);

// The failure alert of a form: shown while `showing` is true, with an "OK" button that only dismisses it;
// dismissing it reports through onDismiss.
class FormAlert {
public:
    FormAlert(QWidget* window, std::function<void()> onDismiss);
    ~FormAlert();
    void update(bool showing, const std::string& title, const std::string& message);
    QMessageBox* box() const { return box_; }

private:
    QWidget* window_;
    QMessageBox* box_ = nullptr;
    std::function<void()> onDismiss_;
};

} // namespace keelfill::views
