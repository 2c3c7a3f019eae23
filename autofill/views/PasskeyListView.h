#pragma once

#include <QWidget>
#include <memory>

#include "autofill/provider/PasskeyListModel.h"
#include "autofill/support/Signal.h"
#include "autofill/views/PickerContent.h"

namespace keelfill::views {

class BrandHeader;

// The window content of a passkey request: the brand header for the relying party, then the model's message, a
// progress indicator while a passkey is being signed, or the passkeys to sign in with. It lays out what the model
// publishes and hands the row clicks and the close button to it; it never starts the model.
class PasskeyListView : public QWidget {
    Q_OBJECT

public:
    explicit PasskeyListView(std::shared_ptr<PasskeyListModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<PasskeyListModel>& model() const { return model_; }
    BrandHeader* header() const { return header_; }
    MessageState* messageState() const { return content_->messageState(); }
    ProgressIndicator* progressIndicator() const { return content_->progressIndicator(); }
    PickerListView* list() const { return content_->list(); }
    // The page shown now: the message state, the progress indicator's page or the list.
    QWidget* currentContent() const { return content_->currentWidget(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool opened_ = false;
    void refresh();
    void choose(PickerListModel::Place place);
    const PasskeyRecord* passkeyAt(PickerListModel::Place place) const;

    std::shared_ptr<PasskeyListModel> model_;
    Signal<>::Connection subscription_;
    BrandHeader* header_;
    PickerContent* content_;
};

} // namespace keelfill::views
