#pragma once

// Pieces shared by the two forms: the scrolling page with its footer, the labelled field, the picker bound to an id,
// the failure alert, and moving texts between the models and the text fields.

#include <QComboBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "autofill/provider/VaultOption.h"
#include "autofill/support/SecretBytes.h"

class QLineEdit;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace keelfill::views {

class ProgressIndicator;

// A form's page: its fields in a column that scrolls, over a footer with "Cancel" and the default button.
class FormPage : public QWidget {
    Q_OBJECT

public:
    // addFields puts the fields into the column, each a child of `fields`. It runs before the footer is made, so
    // that the fields come first in the keyboard's focus order.
    using AddFields = std::function<void(QWidget* fields, QVBoxLayout* column)>;

    FormPage(const QString& saveText, const AddFields& addFields, QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    ProgressIndicator* saveProgress() const { return saveProgress_; }

    // While saving, the save button shows the progress indicator in place of its text.
    void showSaving(bool saving);
    // Enables or disables the save button. A disabled one does not keep the keyboard (Qt would hand it on to the
    // next control round the window, the close or back button, where the next Return would leave the form and what
    // was typed): it goes to `field`, where Return is the save button's again.
    void enableSave(bool enabled, QWidget* field);

private:
    QString saveText_;
    QPushButton* cancel_;
    QPushButton* save_;
    ProgressIndicator* saveProgress_;
};

// A labelled control: the label (11 points, medium, secondary) with an orange dot for required fields, and the
// control below it.
QWidget* labelledField(const QString& label, bool required, QWidget* control, QWidget* parent);
QWidget* labelledField(const QString& label, bool required, QLayout* control, QWidget* parent);

// A pop-up picker whose rows are (text, id) pairs and whose selection is an id. Choosing a row reports its id;
// rows and selection set from the model never report anything. The chosen row's text is cut at the end when it is
// wider than the picker. In the open list, Return, Enter and Space choose the highlighted row, and Escape closes the
// list keeping the row chosen before.
class IdPicker : public QComboBox {
    Q_OBJECT

public:
    explicit IdPicker(std::function<void(const std::string&)> onChoose, QWidget* parent = nullptr);

    // Replaces the rows when they differ from the current ones.
    void setRows(const std::vector<std::pair<std::string, std::string>>& rows);
    // Selects the row of this id; no row when none has it.
    void select(const std::string& id);
    std::string selectedId() const;

    // The vaults by their display names, with the one of this id selected.
    void showVaults(const std::vector<VaultOption>& vaults, const std::string& selectedId);

    // The chosen row's text as drawn in the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
