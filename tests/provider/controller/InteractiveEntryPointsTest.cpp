#include <gtest/gtest.h>

#include "autofill/provider/CredentialProviderViewController.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/provider/RecordingViewHost.h"
#include "tests/store/StoreTestSupport.h"

namespace {

using namespace keelfill;

const auto& env = test::projection();

class InteractiveEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        env.clear();
        const auto result = env.seed(json::Value{{"gate", 0}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        controller.setExtensionContext(context);
        controller.loadView();
    }

    test::ManualQueues queues;
    test::TraceLines trace;
    std::shared_ptr<test::RecordingViewHost> host = std::make_shared<test::RecordingViewHost>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
    CredentialProviderViewController controller{host};
};

TEST_F(InteractiveEntryPoints, APasskeyRegistrationMountsTheNewPasskeyFormWithTheRequestAsGiven) {
    controller.prepareInterfaceForPasskeyRegistration(platform::PasskeyCredentialRequest{
        platform::PasskeyCredentialIdentity{"Login.Example.COM", "ann@example.com", {0xFB, 0xFF}, {1, 2, 3, 4}, "R"},
        {9, 9, 9},
        "preferred",
        {-8, -7}});
    EXPECT_EQ(trace.lines().front(), "passkey register: invoked (ASPasskeyCredentialRequest)");
    ASSERT_TRUE(host->newPasskey);
    const auto& request = host->newPasskey->request;
    EXPECT_EQ(request.relyingParty, "Login.Example.COM"); // letter case kept, unlike the passkey picker
    EXPECT_EQ(request.userName, "ann@example.com");
    EXPECT_EQ(request.userHandle, "AQIDBA==");
    EXPECT_EQ(request.clientDataHash, (Bytes{9, 9, 9}));
    EXPECT_EQ(request.supportedAlgorithms, (std::vector<std::int64_t>{-8, -7}));
    EXPECT_EQ(request.userVerification, "preferred");
    EXPECT_EQ(host->newPasskey->context, context);
    EXPECT_NE(host->newPasskey->source, nullptr);
    EXPECT_EQ(host->preferred, (ViewSize{480, 600}));
    EXPECT_FALSE(context->outcome()); // the form finishes the request
}

TEST_F(InteractiveEntryPoints, ARegistrationThatIsNoPasskeyRequestIsRefused) {
    const platform::CredentialRequest requests[] = {
        platform::PasswordCredentialRequest{platform::PasswordCredentialIdentity{{"a.example"}, "u", "E"}},
        platform::PasskeyCredentialRequest{platform::PasswordCredentialIdentity{{"a.example"}, "u", "E"}, {}, "", {}},
    };
    for (const auto& request : requests) {
        context = std::make_shared<platform::RecordingCredentialContext>();
        controller.setExtensionContext(context);
        controller.prepareInterfaceForPasskeyRegistration(request);
        ASSERT_NE(context->cancellation(), nullptr);
        EXPECT_EQ(context->cancellation()->code, 0);
        EXPECT_EQ(trace.lines().back(), "passkey register: not a passkey request \xE2\x80\x94 refused");
    }
    EXPECT_TRUE(host->mounts.empty());
}

} // namespace
