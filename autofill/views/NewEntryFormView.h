#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "autofill/provider/NewEntryModel.h"
#include "autofill/support/Signal.h"
#include "autofill/views/FormParts.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace keelfill::views {

class WrappedText;
class CircleSymbolButton;
class IdPicker;
class PlainButton;
class ProgressIndicator;
class SymbolView;
class TextLine;

// The form for a new login entry in one workspace, shown inside the picker's window. It observes the model the
// picker keeps (it does not own it), binds the fields, the toggle, the two pickers and the alert to it, and calls
// its start(), checkSession() and save(). While the workspace's session cannot save, a notice with Retry stands
// in place of the form.
class NewEntryFormView : public QWidget {
    Q_OBJECT

public:
    NewEntryFormView(std::shared_ptr<NewEntryModel> model, std::string workspace, std::function<void()> onCancel,
                     QWidget* parent = nullptr);

    const std::shared_ptr<NewEntryModel>& model() const { return model_; }

    // For tests and the host: the controls.
    CircleSymbolButton* backButton() const { return back_; }
    QLineEdit* nameField() const { return name_; }
    IdPicker* vaultPicker() const { return vault_; }
    QWidget* folderField() const { return folderField_; }
    IdPicker* folderPicker() const { return folder_; }
    QLineEdit* urlField() const { return url_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    PlainButton* visibilityButton() const { return visibility_; }
    SymbolView* visibilitySymbol() const { return visibilitySymbol_; }
    PlainButton* generateButton() const { return generate_; }
    QCheckBox* fillToggle() const { return fillImmediately_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    ProgressIndicator* saveProgress() const { return saveProgress_; }
    QWidget* sessionBlock() const { return sessionPage_; }
    WrappedText* sessionText() const { return sessionText_; }
    QPushButton* retryButton() const { return retry_; }
    bool showsSessionBlock() const;
    // Where the keyboard is when the form opens: its first required field still empty, else the name.
    QWidget* firstFieldToFill() const;
    const FormAlert& alert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void edited(); // a field was written: tell every observer

    std::shared_ptr<NewEntryModel> model_;
    std::function<void()> onCancel_;
    Signal<>::Connection subscription_;

    CircleSymbolButton* back_;
    QStackedWidget* body_;
    QWidget* sessionPage_;
    WrappedText* sessionText_;
    QPushButton* retry_;
    FormPage* formPage_;
    QLineEdit* name_;
    IdPicker* vault_;
    QWidget* folderField_;
    IdPicker* folder_;
    QLineEdit* url_;
    QLineEdit* username_;
    QLineEdit* password_;
    PlainButton* visibility_;
    SymbolView* visibilitySymbol_;
    PlainButton* generate_;
    QCheckBox* fillImmediately_;
    QPushButton* cancel_;
    QPushButton* save_;
    ProgressIndicator* saveProgress_;
    FormAlert alert_;
    bool opened_ = false;
};

} // namespace keelfill::views
