// The controller's view over widgets: each request's view fills it as its only content, and the previous view
// and its model go once control is back in the event loop.

#include <QPointer>

#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/views/MainAutofillView.h"
#include "autofill/views/NewPasskeyView.h"
#include "autofill/views/PasskeyListView.h"
#include "autofill/views/WidgetViewHost.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "tests/views/ViewModelFixture.h"

namespace keelfill::views {
namespace {

// Each test gets a fresh recording identity store installed as the shared one after the base
// setup, and TearDown clears it before the base teardown, so no test sees another's store.
class ViewHostTest : public test::ModelViewTest {
protected:
    void SetUp() override {
        ModelViewTest::SetUp();
        platform::CredentialIdentityStore::setShared(identities);
    }
    void TearDown() override {
        platform::CredentialIdentityStore::setShared(nullptr);
        ModelViewTest::TearDown();
    }
    std::shared_ptr<platform::RecordingCredentialIdentityStore> identities =
        std::make_shared<platform::RecordingCredentialIdentityStore>();
};

TEST_F(ViewHostTest, EachRequestsViewReplacesThePreviousOneAndFillsTheControllersView) {
    seed();
    const auto host = std::make_shared<WidgetViewHost>();
    int changes = 0;
    // Counts every change the host reports, so the test can show that mounting a view notified the
    // host's owner.
    host->setOnChange([&] { ++changes; });
    CredentialProviderViewController controller(host);
    controller.setExtensionContext(context);
    controller.loadView();
    ASSERT_NE(host->view(), nullptr);
    // Right after loadView the host's view already has the 480×600 size that the mounted view
    // later reports as its preferred content size.
    EXPECT_EQ(host->bounds(), (ViewSize{480, 600}));

    controller.prepareCredentialList({{"mail.example.com", platform::CredentialServiceIdentifier::Type::domain}});
    auto* picker = qobject_cast<MainAutofillView*>(host->mounted());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(host->preferredContentSize(), (ViewSize{480, 600}));
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(picker->model()->records.empty()); // the controller loaded the model after mounting
    // A weak pointer follows the picker's model without keeping it alive, so its expiry below
    // shows that the host and the view both let go of it.
    std::weak_ptr<AutofillListModel> pickerModel = picker->model();

    // Resizing and showing the host's view, then settling, shows that the mounted view is laid out
    // to fill it exactly (600×700).
    host->view()->resize(600, 700);
    host->view()->show();
    test::settle();
    EXPECT_EQ(picker->size(), QSize(600, 700));

    // QPointer turns null when the widget is deleted, so it can watch the picker without holding
    // it.
    QPointer<QWidget> previous = picker;
    controller.prepareCredentialList({}, {"example.com", Bytes(32, 1), "preferred", {}});
    EXPECT_NE(qobject_cast<PasskeyListView*>(host->mounted()), nullptr);
    // Straight after the second request the old picker is only hidden and still alive; it is gone
    // only after `settle()` lets queued events run.
    EXPECT_TRUE(previous->isHidden());
    test::settle();
    EXPECT_TRUE(previous.isNull());
    EXPECT_TRUE(pickerModel.expired());
    // A single direct child means the new view is the host view's only content, and no old view is
    // left beside it.
    EXPECT_EQ(host->view()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(ViewHostTest, TheNewPasskeyViewMakesItsModelWhenShown) {
    seed();
    const auto host = std::make_shared<WidgetViewHost>();
    CredentialProviderViewController controller(host);
    controller.setExtensionContext(context);
    controller.loadView();
    platform::PasskeyCredentialRequest request{
        platform::PasskeyCredentialIdentity{"example.com", "ann", {}, {'a', 'n', 'n'}, std::nullopt},
        Bytes(32, 2),
        "preferred",
        {-7}};
    // A registration request mounts the new-passkey form, but the form builds no model until it is
    // shown active.
    controller.prepareInterfaceForPasskeyRegistration(request);
    auto* form = qobject_cast<NewPasskeyView*>(host->mounted());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->model(), nullptr);
    ASSERT_TRUE(test::showActive(*host->view()));
    ASSERT_NE(form->model(), nullptr);
    EXPECT_EQ(form->model()->request().relyingParty, "example.com");
    // The user handle, given as the bytes 'a','n','n', is expected back as base64 text.
    EXPECT_EQ(form->model()->request().userHandle, "YW5u");
    EXPECT_TRUE(form->showsForm()); // one workspace that can save
}

} // namespace
} // namespace keelfill::views
