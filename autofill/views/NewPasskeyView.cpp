/*
 * Lays out a passkey registration: a brand header, then a stacked body showing either a message or
 * the form. The model is created lazily in showEvent from source_, request_ and context_, after
 * which the two shared pointers are released. Until then every handler checks model_ and returns,
 * and refresh() shows the message page. Edits write the model and fire its changed signal, which
 * calls refresh() to redraw the controls.
 */
#include "autofill/views/NewPasskeyView.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"
#include "autofill/views/WrappedText.h"

namespace keelfill::views {

NewPasskeyView::NewPasskeyView(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                               std::shared_ptr<platform::CredentialProviderExtensionContext> context, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), request_(std::move(request)), context_(std::move(context)),
      alert_(this, [this] {
          // Every handler carries this guard because model_ stays null until the view is first
          // shown.
          if (!model_)
              return;
          model_->showingAlert = false;
          edited();
      }) {
    setMinimumSize(460, 360);
    useWindowBackground(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Closing the header goes through cancel(), which does nothing before the model exists.
    header_ = new BrandHeader(
        request_.relyingParty, [this] { cancel(); }, this);
    root->addWidget(header_);
    root->addWidget(new Divider(this));

    body_ = new QStackedWidget(this);
    root->addWidget(body_, 1);
    // The page starts as a non-error message with noWorkspaceText. refresh() shows it both before
    // the model exists and when the model lists no spaces.
    message_ = new MessageState(noWorkspaceText, false, body_);
    body_->addWidget(message_);

    const auto addFields = [this](QWidget* fields, QVBoxLayout* column) {
        auto* heading = new QVBoxLayout;
        heading->setSpacing(2);
        heading->addWidget(new TextLine(QStringLiteral("Create a passkey for"), systemFont(11), Foreground::secondary,
                                        Qt::ElideRight, fields));
        // The relying party and the user name wrap: the user must see in full which account the passkey is for.
        relyingParty_ = new WrappedText(systemFont(14, QFont::DemiBold), Foreground::primary, fields);
        // The heading's texts come from the request once, and refresh() never changes them.
        relyingParty_->setText(QString::fromStdString(request_.relyingParty));
        heading->addWidget(relyingParty_);
        userName_ = new WrappedText(systemFont(12), Foreground::secondary, fields);
        userName_->setText(QString::fromStdString(request_.userName));
        heading->addWidget(userName_);
        column->addLayout(heading);

        // After a workspace change, the vault rows shown are whatever m.vaults holds at the next
        // refresh().
        workspace_ = new IdPicker(
            [this](const std::string& id) {
                if (!model_)
                    return;
                model_->setSelectedSpaceId(id);
                edited();
            },
            fields);
        column->addWidget(labelledField(QStringLiteral("Workspace"), false, workspace_, fields));
        vault_ = new IdPicker(
            [this](const std::string& id) {
                if (!model_)
                    return;
                model_->setSelectedVaultId(id);
                edited();
            },
            fields);
        column->addWidget(labelledField(QStringLiteral("Vault"), true, vault_, fields));
        name_ = new QLineEdit(fields);
        name_->setFont(systemFont(13));
        column->addWidget(labelledField(QStringLiteral("Name"), true, name_, fields));
    };
    formPage_ = new FormPage(QStringLiteral("Save passkey"), addFields, body_);
    cancel_ = formPage_->cancelButton();
    save_ = formPage_->saveButton();
    saveProgress_ = formPage_->saveProgress();
    body_->addWidget(formPage_);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!model_)
            return;
        model_->name = text.toStdString();
        edited();
    });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(save_, &QAbstractButton::clicked, this, [this] {
        if (model_)
            model_->save();
    });
    // Escape is the header's (its close button and Cancel both cancel); Return saves while the form is shown.
    bindDefaultShortcut(formPage_, save_);
    // The keyboard's order is the reading order: the close button, the two pickers, the name, Cancel, save.
    const std::vector<QWidget*> order{header_->closeButton(), workspace_, vault_, name_, cancel_, save_};
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // No model exists yet, so this only selects the message page.
    refresh();
}

void NewPasskeyView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!model_) {
        // Made once, on the first show. source_ and context_ are reset right after being handed
        // over, so the view keeps no reference of its own.
        model_ = std::make_shared<NewPasskeyModel>(source_, request_, context_);
        source_.reset();
        context_.reset();
        subscription_ = model_->changed.connect([this] { refresh(); });
    }
    model_->start(); // each time the view comes on screen; the model starts once
    // Draws the current model explicitly, so showsForm() below reads the right page.
    refresh();
    // A show that finds the message page leaves opened_ false, so a later show that finds the form
    // can still place the focus.
    if (!opened_ && showsForm()) {
        opened_ = true;
        firstFieldToFill()->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* NewPasskeyView::firstFieldToFill() const {
    // The first required field still empty; the name when the proposals filled them all.
    if (vault_->isEnabled() && vault_->currentIndex() < 0 && vault_->count() > 0)
        return vault_;
    return name_;
}

void NewPasskeyView::edited() {
    // Reached only from handlers that have already checked model_.
    model_->changed();
}

void NewPasskeyView::cancel() {
    if (model_)
        model_->cancel();
}

bool NewPasskeyView::showsForm() const {
    return body_->currentWidget() == formPage_;
}

void NewPasskeyView::refresh() {
    // Without a model, or without any space to save into, only the message page is shown, and the
    // form controls keep what they had.
    if (!model_ || model_->spaces.empty()) {
        body_->setCurrentWidget(message_);
        return;
    }
    const NewPasskeyModel& m = *model_;
    body_->setCurrentWidget(formPage_);

    std::vector<std::pair<std::string, std::string>> spaceRows;
    for (const auto& entry : m.spaces)
        spaceRows.emplace_back(entry.space.name.value_or("Unknown workspace"), entry.id());
    workspace_->setRows(spaceRows);
    workspace_->select(m.selectedSpaceId());
    // A picker with a single option is disabled, since there is nothing to choose. For example,
    // one workspace gives size 1 and a disabled picker.
    workspace_->setEnabled(m.spaces.size() >= 2);

    vault_->showVaults(m.vaults, m.selectedVaultId());
    vault_->setEnabled(m.vaults.size() >= 2);

    showText(name_, m.name);
    formPage_->showSaving(m.isSaving);
    // Save needs a non-empty name, a chosen vault and no save in progress.
    formPage_->enableSave(!m.isSaving && !m.name.empty() && !m.selectedVaultId().empty(), firstFieldToFill());

    alert_.update(m.showingAlert, m.alertTitle, m.alertMessage);
}

} // namespace keelfill::views
