#pragma once

#include <memory>

#include "autofill/provider/PasskeyRegistrationRequest.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"

namespace keelfill {

class AutofillListModel;
class AutofillSource;
class PasskeyListModel;

struct ViewSize {
    double width = 0;
    double height = 0;

    bool operator==(const ViewSize&) const = default;
};

// The controller's view, as the provider sees it: the views implement it over their widgets, so that the provider
// never touches a toolkit. Called on the main thread only.
class ViewHost {
public:
    virtual ~ViewHost() = default;

    // The controller's own view: a plain view of this size at the origin.
    virtual void loadView(ViewSize size) = 0;
    // The bounds of the controller's view.
    virtual ViewSize bounds() const = 0;
    virtual void setPreferredContentSize(ViewSize size) = 0;

    // Each mount removes whatever the controller's view holds and hosts the view of one request in its place,
    // filling the controller's view and resizing with it. The hosted view holds its model; replacing the view
    // releases both.

    // The password and one-time-code picker over its model.
    virtual void mountAutofillList(std::shared_ptr<AutofillListModel> model) = 0;
    // The passkey picker over its model.
    virtual void mountPasskeyList(std::shared_ptr<PasskeyListModel> model) = 0;
    // The new-passkey form. It makes its own NewPasskeyModel from these three, once, when it is first installed,
    // and calls the model's start() each time it is shown.
    virtual void mountNewPasskey(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                                 std::shared_ptr<platform::CredentialProviderExtensionContext> context) = 0;
};

} // namespace keelfill
