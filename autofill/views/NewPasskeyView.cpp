#include "autofill/views/NewPasskeyView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/ProgressIndicator.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

NewPasskeyView::NewPasskeyView(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                               std::shared_ptr<platform::CredentialProviderExtensionContext> context, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), request_(std::move(request)), context_(std::move(context)),
      alert_(this, [this] {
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
    header_ = new BrandHeader(
        request_.relyingParty, [this] { cancel(); }, this);
    root->addWidget(header_);
    root->addWidget(new Divider(this));

    body_ = new QStackedWidget(this);
    root->addWidget(body_, 1);
    message_ = new MessageState(noWorkspaceText, false, body_);
    body_->addWidget(message_);

    formPage_ = new QWidget(body_);
    auto* formColumn = new QVBoxLayout(formPage_);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(0);
    auto* scroll = new QScrollArea(formPage_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* fields = new QWidget;
    fields->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(new TextLine(QStringLiteral("Create a passkey for"), systemFont(11), Foreground::secondary,
                                    Qt::ElideRight, fields));
    relyingParty_ = new TextLine(QString::fromStdString(request_.relyingParty), systemFont(14, QFont::DemiBold),
                                 Foreground::primary, Qt::ElideRight, fields);
    heading->addWidget(relyingParty_);
    userName_ = new TextLine(QString::fromStdString(request_.userName), systemFont(12), Foreground::secondary,
                             Qt::ElideRight, fields);
    heading->addWidget(userName_);
    column->addLayout(heading);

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
    column->addStretch(1);
    scroll->setWidget(fields);
    formColumn->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 0, 16, 14);
    footer->setSpacing(10);
    footer->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), formPage_);
    footer->addWidget(cancel_);
    save_ = new QPushButton(QStringLiteral("Save passkey"), formPage_);
    save_->setDefault(true);
    save_->setMinimumWidth(save_->sizeHint().width());
    auto* saveLayout = new QHBoxLayout(save_);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveProgress_ = new ProgressIndicator(16, save_);
    saveLayout->addWidget(saveProgress_, 0, Qt::AlignCenter);
    saveProgress_->hide();
    footer->addWidget(save_);
    formColumn->addLayout(footer);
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
    refresh();
}

void NewPasskeyView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!model_) {
        model_ = std::make_shared<NewPasskeyModel>(source_, request_, context_);
        source_.reset();
        context_.reset();
        subscription_ = model_->changed.connect([this] { refresh(); });
    }
    model_->start(); // each time the view comes on screen; the model starts once
    refresh();
}

void NewPasskeyView::edited() {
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
    workspace_->setEnabled(m.spaces.size() >= 2);

    std::vector<std::pair<std::string, std::string>> vaultRows;
    for (const auto& vault : m.vaults)
        vaultRows.emplace_back(vault.displayName(), vault.id);
    vault_->setRows(vaultRows);
    vault_->select(m.selectedVaultId());
    vault_->setEnabled(m.vaults.size() >= 2);

    showText(name_, m.name);
    save_->setText(m.isSaving ? QString() : QStringLiteral("Save passkey"));
    saveProgress_->setVisible(m.isSaving);
    save_->setEnabled(!m.isSaving && !m.name.empty() && !m.selectedVaultId().empty());

    alert_.update(m.showingAlert, m.alertTitle, m.alertMessage);
}

} // namespace keelfill::views
