/*
 * Drives the credential provider controller through its interactive entry points: passkey
 * registration, password and one-time code lists, and narrowed or generic interface requests. It
 * runs them against a recording view host, a recording extension context and a recording identity
 * store. Manual queues hold background work until a test drains them. Each test checks what is
 * mounted, what is traced, how a refused request is cancelled, and whether identity publishing was
 * started.
 */
#include <gtest/gtest.h>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/provider/PasskeyListModel.h"
#include "platform/authentication_services/Capabilities.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/provider/RecordingViewHost.h"
#include "tests/provider/picker/PickerFixture.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

namespace {

using namespace keelfill;

using keelfill::test::env;

class InteractiveEntryPoints : public ::testing::Test {
protected:
    // Capabilities are reset to their defaults here and again in TearDown, so a test that narrows
    // them cannot affect the next one.
    void SetUp() override {
        env.reseed(test::pickerProjection(0));
        controller = std::make_unique<CredentialProviderViewController>(host);
        controller->setExtensionContext(context);
        controller->loadView();
        platform::CredentialIdentityStore::setShared(identities);
        platform::setCapabilities({});
    }
    void TearDown() override {
        platform::CredentialIdentityStore::setShared(nullptr);
        platform::setCapabilities({});
    }
    static platform::CredentialServiceIdentifier service(std::string text) {
        return {std::move(text), platform::CredentialServiceIdentifier::Type::url};
    }
    // Whether the request asked for identity publishing (it runs on the utility queue).
    bool published() {
        // Publishing is queued on the utility queue, so the queue must be drained before the store
        // can have seen a state query; any query is taken as proof that publishing ran.
        queues.utility->runUntilIdle();
        return identities->stateQueries() > 0;
    }

    std::shared_ptr<platform::RecordingCredentialIdentityStore> identities =
        std::make_shared<platform::RecordingCredentialIdentityStore>();

    test::ManualQueues queues;
    test::TraceLines trace;
    std::shared_ptr<test::RecordingViewHost> host = std::make_shared<test::RecordingViewHost>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
    // Made once the projection is written: the controller reads the container key when it is made.
    std::unique_ptr<CredentialProviderViewController> controller;
};

TEST_F(InteractiveEntryPoints, APasskeyRegistrationMountsTheNewPasskeyFormWithTheRequestAsGiven) {
    controller->prepareInterfaceForPasskeyRegistration(platform::PasskeyCredentialRequest{
        platform::PasskeyCredentialIdentity{"Login.Example.COM", "ann@example.com", {0xFB, 0xFF}, {1, 2, 3, 4}, "R"},
        {9, 9, 9},
        "preferred",
        {-8, -7}});
    // The first trace line names the request class, whatever the request holds.
    EXPECT_EQ(trace.lines().front(), "passkey register: invoked (ASPasskeyCredentialRequest)");
    ASSERT_TRUE(host->newPasskey);
    const auto& request = host->newPasskey->request;
    EXPECT_EQ(request.relyingParty, "Login.Example.COM"); // letter case kept, unlike the passkey picker
    EXPECT_EQ(request.userName, "ann@example.com");
    // The four user-handle bytes reach the form as this encoded text rather than as raw bytes.
    EXPECT_EQ(request.userHandle, "AQIDBA==");
    EXPECT_EQ(request.clientDataHash, (Bytes{9, 9, 9}));
    EXPECT_EQ(request.supportedAlgorithms, (std::vector<std::int64_t>{-8, -7}));
    EXPECT_EQ(request.userVerification, "preferred");
    EXPECT_EQ(host->newPasskey->context, context);
    EXPECT_NE(host->newPasskey->source, nullptr);
    // The form asks for 480x600, the same preferred size the lists use.
    EXPECT_EQ(host->preferred, (ViewSize{480, 600}));
    EXPECT_FALSE(context->outcome()); // the form finishes the request
}

TEST_F(InteractiveEntryPoints, ARegistrationThatIsNoPasskeyRequestIsRefused) {
    // The second entry is a passkey request built around a password identity and is refused too,
    // so the check goes by the identity it carries, not by the request type.
    const platform::CredentialRequest requests[] = {
        platform::PasswordCredentialRequest{platform::PasswordCredentialIdentity{{"a.example"}, "u", "E"}},
        platform::PasskeyCredentialRequest{platform::PasswordCredentialIdentity{{"a.example"}, "u", "E"}, {}, "", {}},
    };
    for (const auto& request : requests) {
        // A fresh context for each request, handed to the controller, keeps each cancellation
        // separate.
        context = std::make_shared<platform::RecordingCredentialContext>();
        controller->setExtensionContext(context);
        controller->prepareInterfaceForPasskeyRegistration(request);
        ASSERT_NE(context->cancellation(), nullptr);
        EXPECT_EQ(context->cancellation()->code, 0);
        EXPECT_EQ(trace.lines().back(), "passkey register: not a passkey request \xE2\x80\x94 refused");
    }
    // Both refusals happen before anything is mounted.
    EXPECT_TRUE(host->mounts.empty());
}

TEST_F(InteractiveEntryPoints, APasswordListShowsThePickerForTheFirstServiceThenPublishesIdentities) {
    // Only the first service drives the picker: its URL is reduced to the host mail.alpha.test,
    // and shop.beta.test plays no part in the subject.
    controller->prepareCredentialList({service("https://mail.alpha.test/login"), service("shop.beta.test")});
    ASSERT_NE(host->autofillList, nullptr);
    EXPECT_EQ(host->autofillList->subject(), "mail.alpha.test");
    EXPECT_FALSE(host->autofillList->oneTimeCodesOnly());
    EXPECT_EQ(host->autofillList->records.size(), 2u); // loaded by the controller
    EXPECT_EQ(host->preferred, (ViewSize{480, 600}));
    const auto lines = trace.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "password list: https://mail.alpha.test/login");
    EXPECT_EQ(lines[1], "mounted 480x600");
    // gate: none is what the controller traces for the projection seeded in SetUp.
    EXPECT_EQ(lines[2], "gate: none");
    EXPECT_TRUE(published());

    // An empty service list gives no subject, so all six records are listed against the two that
    // matched the host; the controller mounts a second list rather than reusing the first.
    controller->prepareCredentialList({});
    EXPECT_EQ(host->autofillList->subject(), std::nullopt); // the empty request: every record by name
    EXPECT_EQ(host->autofillList->records.size(), 6u);
    EXPECT_TRUE(trace.has("password list: none"));
    EXPECT_EQ(host->mounts.size(), 2u);
}

TEST_F(InteractiveEntryPoints, ANarrowedInterfaceShowsTheChosenRecordWithoutPublishing) {
    // The record id S1 has two characters, which is what recordIdChars reports; the trace gives
    // the id's length rather than the id.
    controller->prepareInterfaceToProvideCredential(
        platform::PasswordCredentialIdentity{service("x.example"), "u", "S1"});
    ASSERT_NE(host->autofillList, nullptr);
    ASSERT_EQ(host->autofillList->records.size(), 1u);
    EXPECT_EQ(host->autofillList->records[0].entryId, "S1");
    EXPECT_EQ(trace.lines()[0], "narrowed interface: recordIdChars=2");
    EXPECT_EQ(trace.lines()[1], "mounted 480x600");
    // Unlike the password list, this path queues no publishing.
    EXPECT_FALSE(published());

    // The same through a generic password request.
    controller->prepareInterfaceToProvideCredential(platform::CredentialRequest{
        platform::PasswordCredentialRequest{platform::PasswordCredentialIdentity{service("x.example"), "u", "M2"}}});
    // The generic request takes the same path: it replaces the earlier list with one holding M2
    // and traces a second mounted line.
    EXPECT_EQ(host->autofillList->records.at(0).entryId, "M2");
    EXPECT_EQ(trace.count("mounted "), 2u);
}

TEST_F(InteractiveEntryPoints, GenericInterfaceRequestsForPasskeysAndCodes) {
    controller->prepareInterfaceToProvideCredential(platform::CredentialRequest{platform::PasskeyCredentialRequest{
        platform::PasskeyCredentialIdentity{"Example.COM", "ann", {1, 2}, {3}, "P"}, {7}, "required", {}}});
    ASSERT_NE(host->passkeyList, nullptr);
    // The passkey list lower-cases the relying party, while the trace keeps it as given.
    EXPECT_EQ(host->passkeyList->relyingParty(), "example.com");
    EXPECT_TRUE(trace.has("passkey interface: Example.COM"));

    const platform::CredentialRequest codeRequest = platform::OneTimeCodeCredentialRequest{
        platform::OneTimeCodeCredentialIdentity{service("https://mail.alpha.test"), "Mail", "M1"}};
    // With the capabilities at their defaults, a one-time code request opens the list in code
    // mode; unlike the password paths, it traces no mounted line and queues no publishing.
    controller->prepareInterfaceToProvideCredential(codeRequest);
    ASSERT_NE(host->autofillList, nullptr);
    EXPECT_TRUE(host->autofillList->oneTimeCodesOnly());
    EXPECT_EQ(host->autofillList->records.at(0).entryId, "M1");
    EXPECT_EQ(trace.count("mounted "), 0u);
    EXPECT_FALSE(published());

    // Turning one-time codes off makes the same request unsupported: it is cancelled with code 0,
    // and the trace names its request class.
    platform::setCapabilities({.passkeyRequests = true, .oneTimeCodes = false});
    controller->prepareInterfaceToProvideCredential(codeRequest);
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(context->cancellation()->code, 0);
    EXPECT_EQ(trace.lines().back(), "interface request: unsupported ASOneTimeCodeCredentialRequest");

    context = std::make_shared<platform::RecordingCredentialContext>();
    controller->setExtensionContext(context);
    // A request class the controller does not know is refused the same way, by its name.
    controller->prepareInterfaceToProvideCredential(
        platform::CredentialRequest{platform::OtherCredentialRequest{"ASFutureCredentialRequest"}});
    EXPECT_EQ(context->cancellation()->code, 0);
    EXPECT_EQ(trace.lines().back(), "interface request: unsupported ASFutureCredentialRequest");
}

TEST_F(InteractiveEntryPoints, AOneTimeCodeListShowsThePickerInCodeMode) {
    // The code list traces the service as given and, like the generic code request, neither traces
    // a mounted line nor publishes.
    controller->prepareOneTimeCodeCredentialList({service("mail.alpha.test")});
    ASSERT_NE(host->autofillList, nullptr);
    EXPECT_TRUE(host->autofillList->oneTimeCodesOnly());
    EXPECT_EQ(trace.lines()[0], "one-time code list: mail.alpha.test");
    EXPECT_EQ(trace.count("mounted "), 0u);
    EXPECT_FALSE(published());
    // An empty list is traced as none.
    controller->prepareOneTimeCodeCredentialList({});
    EXPECT_TRUE(trace.has("one-time code list: none"));
}

TEST_F(InteractiveEntryPoints, NothingIsPublishedWhileTheGateIsClosed) {
    // The wrapper turns any fatal failure inside reseeding into a failure of this test before the
    // controller is rebuilt.
    ASSERT_NO_FATAL_FAILURE(env.reseed(test::pickerProjection(2)));
    controller = std::make_unique<CredentialProviderViewController>(host); // the seed made a new container key
    controller->setExtensionContext(context);
    controller->prepareCredentialList({service("mail.alpha.test")});
    // A passkey request arriving through the list entry point mounts the passkey list; with the
    // gate closed it holds a message, and neither request publishes.
    controller->prepareCredentialList({}, platform::PasskeyCredentialRequestParameters{"example.com", {}, "", {}});
    EXPECT_FALSE(published());
    EXPECT_TRUE(host->passkeyList->message);
}

} // namespace
