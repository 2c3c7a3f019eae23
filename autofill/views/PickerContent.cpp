/*
 * Stacks three pages (a message, a centred progress indicator and the list) and switches between
 * them from a model's message and busy state.
 */
#include "autofill/views/PickerContent.h"

#include <QVBoxLayout>

#include "autofill/views/MessageState.h"
#include "autofill/views/PickerListView.h"
#include "autofill/views/ProgressIndicator.h"

namespace keelfill::views {

PickerContent::PickerContent(PickerListModel::RowAt rowAt, PickerListModel::KeyAt keyAt, QWidget* parent)
    : QStackedWidget(parent) {
    // The message page starts with empty text and no warning, and showState() fills it in.
    message_ = new MessageState(std::string(), false, this);
    busyPage_ = new QWidget(this);
    auto* busyLayout = new QVBoxLayout(busyPage_);
    progress_ = new ProgressIndicator(32, busyPage_);
    busyLayout->addWidget(progress_, 0, Qt::AlignCenter);
    // The row callbacks go to the list, which reads its rows through them.
    list_ = new PickerListView(std::move(rowAt), std::move(keyAt), this);
    addWidget(message_);
    addWidget(busyPage_);
    addWidget(list_);
}

bool PickerContent::showState(const std::optional<ListMessage>& message, bool isBusy) {
    if (message) {
        message_->setMessage(message->text, message->isError);
        setCurrentWidget(message_);
        return true;
    }
    // Reached only without a message, so a message together with isBusy shows the message.
    if (isBusy) {
        setCurrentWidget(busyPage_);
        return true;
    }
    return false;
}

} // namespace keelfill::views
