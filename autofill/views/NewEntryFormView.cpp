/*
 * Builds the new-credential form over a shared NewEntryModel and keeps the two in step. Each
 * control's handler writes one model field and then fires the model's changed signal through
 * edited(). The subscription made at the end of the constructor answers every change with
 * refresh(), which rewrites every control from the model. A stacked body shows the session block
 * while the model carries a session error, otherwise the form page. The model's start() is called
 * on every show, and focus is placed only on the first show.
 */
#include "autofill/views/NewEntryFormView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "autofill/provider/PasswordGenerator.h"
#include "autofill/views/Controls.h"
#include "autofill/views/SystemSymbol.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WindowPicture.h"
#include "autofill/views/WrappedText.h"

namespace keelfill::views {

namespace {

// Every text field of the form is made here, so they all share the 13-point system font.
QLineEdit* textField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(systemFont(13));
    return field;
}

// A borderless button holding one symbol. The symbol view is handed back through view so the
// caller can change the glyph later, as refresh() does for the eye. The tint is read from parent's
// palette when the button is made.
PlainButton* symbolButton(Symbol symbol, const QString& help, SymbolView** view, QWidget* parent) {
    auto* button = new PlainButton(parent);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(2, 2, 2, 2);
    *view = new SymbolView(symbol, 14, foreground(parent->palette(), Foreground::secondary), button);
    layout->addWidget(*view);
    button->setToolTip(help);
    return button;
}

} // namespace

NewEntryFormView::NewEntryFormView(std::shared_ptr<NewEntryModel> model, std::string workspace,
                                   std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onCancel_(std::move(onCancel)), alert_(this, [this] {
          // When the alert calls back, showingAlert is cleared on the model and the change is
          // broadcast, so the next refresh() passes false to alert_.update().
          model_->showingAlert = false;
          edited();
      }) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: back button, title and the workspace's name.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(10);
    back_ = new CircleSymbolButton(Symbol::chevronLeft, 12, this);
    header->addWidget(back_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(new TextLine(QStringLiteral("New credential"), systemFont(14, QFont::DemiBold),
                                   Foreground::primary, Qt::ElideRight, this));
    titles->addWidget(
        new TextLine(QString::fromStdString(workspace), systemFont(11), Foreground::secondary, Qt::ElideRight, this));
    header->addLayout(titles, 1);
    root->addLayout(header);
    root->addWidget(new Divider(this));

    // body_ holds two pages, the session block and the form page, and refresh() chooses between
    // them.
    body_ = new QStackedWidget(this);
    root->addWidget(body_, 1);

    // The session block.
    sessionPage_ = new QWidget(body_);
    auto* session = new QVBoxLayout(sessionPage_);
    session->setSpacing(14);
    session->addStretch(1);
    session->addWidget(new SymbolView(Symbol::exclamationmarkTriangle, 34, systemOrange(), sessionPage_), 0,
                       Qt::AlignHCenter);
    sessionText_ = new WrappedText(systemFont(12), Foreground::secondary, sessionPage_);
    sessionText_->setAlignment(Qt::AlignCenter);
    sessionText_->setContentsMargins(24, 0, 24, 0);
    session->addWidget(sessionText_);
    retry_ = new PushButton(QStringLiteral("Retry"), sessionPage_);
    retry_->setFont(systemFont(13));
    session->addWidget(retry_, 0, Qt::AlignHCenter);
    session->addStretch(1);
    body_->addWidget(sessionPage_);

    // The form and its footer.
    const auto addFields = [this](QWidget* fields, QVBoxLayout* column) {
        name_ = textField(fields);
        column->addWidget(labelledField(QStringLiteral("Name"), true, name_, fields));
        // Choosing a vault goes through setSelectedVaultId, while the folder below is assigned to
        // the model field directly.
        vault_ = new IdPicker(
            [this](const std::string& id) {
                model_->setSelectedVaultId(id);
                edited();
            },
            fields);
        column->addWidget(labelledField(QStringLiteral("Vault"), true, vault_, fields));
        folder_ = new IdPicker(
            [this](const std::string& id) {
                model_->selectedFolderId = id;
                edited();
            },
            fields);
        // The folder's labelled field is kept in a member so refresh() can hide it when the model
        // has no folders.
        folderField_ = labelledField(QStringLiteral("Folder"), false, folder_, fields);
        column->addWidget(folderField_);
        url_ = textField(fields);
        column->addWidget(labelledField(QStringLiteral("URL"), false, url_, fields));
        username_ = textField(fields);
        column->addWidget(labelledField(QStringLiteral("Username"), false, username_, fields));

        auto* passwordRow = new QHBoxLayout;
        passwordRow->setSpacing(6);
        password_ = textField(fields);
        password_->setEchoMode(QLineEdit::Password);
        markSecret(password_); // pictures of the window show it as dots
        passwordRow->addWidget(password_, 1);
        // visibilitySymbol_ receives the eye's view so refresh() can switch between eye and
        // eyeSlash. The Generate glyph never changes, so its view is kept only in a local.
        visibility_ = symbolButton(Symbol::eye, QStringLiteral("Show"), &visibilitySymbol_, fields);
        passwordRow->addWidget(visibility_, 0, Qt::AlignVCenter);
        SymbolView* generateSymbol = nullptr;
        generate_ = symbolButton(Symbol::arrowTriangle2Circlepath, QStringLiteral("Generate a password"),
                                 &generateSymbol, fields);
        passwordRow->addWidget(generate_, 0, Qt::AlignVCenter);
        column->addWidget(labelledField(QStringLiteral("Password"), true, passwordRow, fields));

        fillImmediately_ = new QCheckBox(QStringLiteral("Autofill immediately"), fields);
        fillImmediately_->setFont(systemFont(12));
        column->addWidget(fillImmediately_);
    };
    // "&&" is a literal ampersand, not a mnemonic.
    formPage_ = new FormPage(QStringLiteral("Save && fill"), addFields, body_);
    cancel_ = formPage_->cancelButton();
    save_ = formPage_->saveButton();
    saveProgress_ = formPage_->saveProgress();
    body_->addWidget(formPage_);

    // Edits write the model at once.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited, unlike textChanged, is not emitted for programmatic changes, so refresh()
        // writing the text back does not re-enter these handlers.
        model_->name = text.toStdString();
        edited();
    });
    connect(url_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_->url = text.toStdString();
        edited();
    });
    connect(username_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_->username = text.toStdString();
        edited();
    });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The password goes into the model through secretOf, not as a plain std::string like the
        // other fields.
        model_->password = secretOf(text);
        edited();
    });
    // clicked is not emitted by setChecked, so refresh() updating the box does not write back to
    // the model.
    connect(fillImmediately_, &QCheckBox::clicked, this, [this](bool on) {
        model_->fillImmediately = on;
        edited();
    });
    connect(visibility_, &QAbstractButton::clicked, this, [this] {
        // Only the flag flips here. refresh() then sets the echo mode, the glyph and the tooltip
        // from it.
        model_->isPasswordVisible = !model_->isPasswordVisible;
        edited();
    });
    connect(generate_, &QAbstractButton::clicked, this, [this] {
        // A fresh password from the default template. It is made visible so the user sees what was
        // generated.
        auto generated = PasswordGenerator::generate(PasswordGenerator::Template());
        model_->password = std::move(generated.password); // a wiping buffer, handed over without a copy
        model_->isPasswordVisible = true;
        edited();
    });
    // Retry only asks the model to check the session again. The form page returns once a later
    // change leaves sessionError empty.
    connect(retry_, &QAbstractButton::clicked, this, [this] { model_->checkSession(); });
    connect(save_, &QAbstractButton::clicked, this, [this] { model_->save(); });
    // onCancel_ may be empty, and then back, Cancel and Escape do nothing.
    const auto close = [this] {
        if (onCancel_)
            onCancel_();
    };
    connect(back_, &QAbstractButton::clicked, this, close);
    connect(cancel_, &QAbstractButton::clicked, this, close);
    // Escape belongs to the back button and to Cancel alike: one binding for both. Return saves while the form
    // is shown and the save button is enabled.
    bindCancelShortcut(this, close);
    bindDefaultShortcut(formPage_, save_);

    // The keyboard's order is the reading order: the back button, then Retry or the fields with the eye and
    // Generate beside the password, the toggle, Cancel and the save button.
    const std::vector<QWidget*> order{back_,     retry_,      name_,     vault_,           folder_, url_, username_,
                                      password_, visibility_, generate_, fillImmediately_, cancel_, save_};
    // Links each widget to the next one in the vector, so Tab walks the vector from back_ to
    // save_.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Subscribed only after every control exists, because refresh() touches all of them. The
    // refresh() that follows draws the initial state.
    subscription_ = model_->changed.connect([this] { refresh(); });
    refresh();
}

void NewEntryFormView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the form comes on screen; the model does its start work once.
    model_->start();
    // Focus is moved only on the first show. Later shows leave the focus where the user put it.
    if (!opened_) {
        opened_ = true;
        firstFieldToFill()->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* NewEntryFormView::firstFieldToFill() const {
    // The first required field still empty; the name when the proposals filled them all.
    if (name_->text().isEmpty())
        return name_;
    // The vault picker counts as unfilled only when it has rows and none is chosen. With no vaults
    // at all, the check falls through to the password.
    if (vault_->currentIndex() < 0 && vault_->count() > 0)
        return vault_;
    if (password_->text().isEmpty())
        return password_;
    return name_;
}

void NewEntryFormView::edited() {
    // Fires the model's changed signal, which reaches refresh() through subscription_ as well as
    // any other observer of the model.
    model_->changed();
}

bool NewEntryFormView::showsSessionBlock() const {
    return body_->currentWidget() == sessionPage_;
}

void NewEntryFormView::refresh() {
    const NewEntryModel& m = *model_;
    // A session error takes precedence over the form: its text is shown on the session page
    // instead.
    if (m.sessionError) {
        sessionText_->setText(QString::fromStdString(*m.sessionError));
        body_->setCurrentWidget(sessionPage_);
    } else {
        body_->setCurrentWidget(formPage_);
    }

    showText(name_, m.name);
    showText(url_, m.url);
    showText(username_, m.username);
    password_->setEchoMode(m.isPasswordVisible ? QLineEdit::Normal : QLineEdit::Password);
    showSecret(password_, m.password);
    // The glyph and tooltip name the action the button performs: eyeSlash and Hide while the
    // password is visible.
    visibilitySymbol_->setSymbol(m.isPasswordVisible ? Symbol::eyeSlash : Symbol::eye);
    visibility_->setToolTip(m.isPasswordVisible ? QStringLiteral("Hide") : QStringLiteral("Show"));
    fillImmediately_->setChecked(m.fillImmediately);

    vault_->showVaults(m.vaults, m.selectedVaultId());

    // With no folders the whole labelled folder field is hidden.
    folderField_->setVisible(!m.folders.empty());
    // The rows always start with None and the empty id, so an empty selectedFolderId matches it.
    // For example, two folders give three rows.
    std::vector<std::pair<std::string, std::string>> folderRows{{"None", ""}};
    for (const auto& folder : m.folders)
        folderRows.emplace_back(folder.label(), folder.id);
    folder_->setRows(folderRows);
    folder_->select(m.selectedFolderId);

    formPage_->showSaving(m.isSaving);
    // Save is enabled only when no save is running, the model is valid and it can save.
    formPage_->enableSave(!m.isSaving && m.isValid() && m.canSave(), firstFieldToFill());

    alert_.update(m.showingAlert, m.alertTitle, m.alertMessage);
}

} // namespace keelfill::views
