#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "autofill/provider/ViewHost.h"

namespace keelfill::views {

// The controller's view over Qt widgets: a plain widget, into which each mount puts the view of one request as
// its only content, filling it and resizing with it. The previous view (and with it its model) goes away once
// control is back in the event loop, since the mount may come from inside that view's own button.
class WidgetViewHost final : public ViewHost {
public:
    WidgetViewHost();
    ~WidgetViewHost() override;

    void loadView(ViewSize size) override;
    ViewSize bounds() const override;
    void setPreferredContentSize(ViewSize size) override;
    void mountAutofillList(std::shared_ptr<AutofillListModel> model) override;
    void mountPasskeyList(std::shared_ptr<PasskeyListModel> model) override;
    void mountNewPasskey(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                         std::shared_ptr<platform::CredentialProviderExtensionContext> context) override;

    // The controller's view (absent before loadView).
    QWidget* view() const { return view_; }
    // The hosted view of the current request (absent before the first mount).
    QWidget* mounted() const { return mounted_; }
    ViewSize preferredContentSize() const { return preferred_; }

    // Called after each mount and each change of the preferred size: the host program shows and sizes its
    // window from it.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    void mount(QWidget* content);
    void notify();

    QPointer<QWidget> view_;
    QPointer<QWidget> mounted_;
    ViewSize preferred_{};
    std::function<void()> onChange_;
};

} // namespace keelfill::views
