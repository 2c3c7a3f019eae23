#pragma once

#include <QStackedWidget>
#include <optional>

#include "autofill/provider/ListMessage.h"
#include "autofill/views/PickerListModel.h"

namespace keelfill::views {

class MessageState;
class PickerListView;
class ProgressIndicator;

// What both pickers show under their header: the model's message, a progress indicator while the model is busy,
// or the list. A picker may add pages of its own (the password picker's empty state).
class PickerContent : public QStackedWidget {
    Q_OBJECT

public:
    // The list reads its rows through rowAt and keyAt (see PickerListModel).
    PickerContent(PickerListModel::RowAt rowAt, PickerListModel::KeyAt keyAt, QWidget* parent = nullptr);

    MessageState* messageState() const { return message_; }
    QWidget* busyPage() const { return busyPage_; }
    ProgressIndicator* progressIndicator() const { return progress_; }
    PickerListView* list() const { return list_; }

    // Shows the message, else the progress indicator while busy: a message wins over busy. False when neither is
    // due; the list (or a page of the picker's own) is then the caller's to show.
    bool showState(const std::optional<ListMessage>& message, bool isBusy);

private:
    MessageState* message_;
    QWidget* busyPage_;
    ProgressIndicator* progress_;
    PickerListView* list_;
};

} // namespace keelfill::views
