#pragma once

#include <QWidget>
#include <memory>

#include "autofill/provider/NewPasskeyModel.h"
#include "autofill/support/Signal.h"
#include "autofill/views/FormParts.h"

class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace keelfill::views {

class BrandHeader;
class IdPicker;
class MessageState;
class ProgressIndicator;
class WrappedText;

// The window content of a passkey registration: the brand header for the relying party, then either the message
// that no workspace can take the passkey, or the form (heading, workspace, vault, name) with Cancel and "Save
// passkey". The view makes its own model from the three values it is given, once, when it is first shown, and
// calls the model's start() each time it is shown.
class NewPasskeyView : public QWidget {
    Q_OBJECT

public:
    NewPasskeyView(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                   std::shared_ptr<platform::CredentialProviderExtensionContext> context, QWidget* parent = nullptr);

    static constexpr const char* noWorkspaceText =
        "No workspace can save a passkey. Sign in to a workspace with create permission in Velloran Password "
        "Manager, then try again.";

    // Absent until the view is first shown.
    const std::shared_ptr<NewPasskeyModel>& model() const { return model_; }

    BrandHeader* header() const { return header_; }
    MessageState* messageState() const { return message_; }
    bool showsForm() const;
    // Where the keyboard is when the form opens: its first required field still empty, else the name.
    QWidget* firstFieldToFill() const;
    IdPicker* workspacePicker() const { return workspace_; }
    IdPicker* vaultPicker() const { return vault_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    ProgressIndicator* saveProgress() const { return saveProgress_; }
    WrappedText* relyingPartyText() const { return relyingParty_; }
    WrappedText* userNameText() const { return userName_; }
    const FormAlert& alert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void edited();
    void cancel();

    // Until the model exists: how to make it.
    std::shared_ptr<AutofillSource> source_;
    PasskeyRegistrationRequest request_;
    std::shared_ptr<platform::CredentialProviderExtensionContext> context_;
    std::shared_ptr<NewPasskeyModel> model_;
    Signal<>::Connection subscription_;

    BrandHeader* header_;
    QStackedWidget* body_;
    MessageState* message_;
    FormPage* formPage_;
    WrappedText* relyingParty_;
    WrappedText* userName_;
    IdPicker* workspace_;
    IdPicker* vault_;
    QLineEdit* name_;
    QPushButton* cancel_;
    QPushButton* save_;
    ProgressIndicator* saveProgress_;
    FormAlert alert_;
    bool opened_ = false;
};

} // namespace keelfill::views
