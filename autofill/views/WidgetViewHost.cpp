/*
 * Holds one request's view at a time inside a container widget. loadView builds the container with
 * a margin-free vertical layout, each mount swaps the container's children for the new view, and
 * notify then runs the change callback. view_ and mounted_ are QPointers, so they read as null
 * once Qt deletes their widgets.
 */
#include "autofill/views/WidgetViewHost.h"

#include <QVBoxLayout>
#include <QtMath>

#include "autofill/views/MainAutofillView.h"
#include "autofill/views/NewPasskeyView.h"
#include "autofill/views/PasskeyListView.h"

namespace keelfill::views {

WidgetViewHost::WidgetViewHost() = default;

WidgetViewHost::~WidgetViewHost() {
    // Deleting a null pointer does nothing, so this holds before loadView and after the container
    // is gone.
    delete view_.data();
}

void WidgetViewHost::loadView(ViewSize size) {
    // A second loadView discards the old container, and the mounted content with it.
    delete view_.data();
    view_ = new QWidget;
    view_->resize(qRound(size.width), qRound(size.height));
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

ViewSize WidgetViewHost::bounds() const {
    if (!view_)
        return {};
    return {double(view_->width()), double(view_->height())};
}

void WidgetViewHost::setPreferredContentSize(ViewSize size) {
    preferred_ = size;
    notify();
}

void WidgetViewHost::mount(QWidget* content) {
    // Mounting before loadView falls back to a 480 by 600 container.
    if (!view_)
        loadView({480, 600});
    // Everything the controller's view holds goes, in order.
    for (auto* child : view_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden and taken out of the layout now, so it neither shows nor takes space while
        // deletion waits.
        child->hide();
        view_->layout()->removeWidget(child);
        child->deleteLater();
    }
    content->setParent(view_);
    view_->layout()->addWidget(content);
    content->show();
    // The callback fires only after the new content is in place, so the host sizes its window from
    // it.
    mounted_ = content;
    notify();
}

void WidgetViewHost::mountAutofillList(std::shared_ptr<AutofillListModel> model) {
    mount(new MainAutofillView(std::move(model)));
}

void WidgetViewHost::mountPasskeyList(std::shared_ptr<PasskeyListModel> model) {
    mount(new PasskeyListView(std::move(model)));
}

void WidgetViewHost::mountNewPasskey(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                                     std::shared_ptr<platform::CredentialProviderExtensionContext> context) {
    mount(new NewPasskeyView(std::move(source), std::move(request), std::move(context)));
}

void WidgetViewHost::notify() {
    if (onChange_)
        onChange_();
}

} // namespace keelfill::views
