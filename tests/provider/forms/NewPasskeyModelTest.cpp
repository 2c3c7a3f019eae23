/*
 * Exercises NewPasskeyModel, the form that creates a passkey for a registration request. start
 * lists the spaces and vaults able to take a passkey and proposes a name from the relying party.
 * save may first ask the device owner, depending on the request's user-verification preference.
 * The fixture reseeds the environment from projection() and installs a scripted device owner.
 * Results come back through a shared recording credential context, whose outcome and cancellation
 * the tests read.
 */
#include <gtest/gtest.h>

#include "autofill/provider/NewPasskeyModel.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

namespace {

using namespace keelfill;
using platform::ScriptedDeviceOwner;
using Reply = ScriptedDeviceOwner::Reply;

using keelfill::test::env;

// Only W1 and Z1 are meant to qualify: W2 has no credential entry, W3 has no token and W4's only
// vault is high security. Within W1, high-security V3, read-only V4 and the empty id are left out.
// V5 shares V2's lower-cased name and sorts after it in file order.
json::Value projection() {
    return json::Value::parse(R"({
      "gate": 0,
      "spaces": {
        "business": [
          {"id": "W2", "name": "No credential", "vaults": [{"id": "A", "name": "A", "canAdd": true}]},
          {"id": "W1", "name": "Acme", "userId": "u1", "vaults": [
            {"id": "V1", "name": "beta", "canAdd": true},
            {"id": "V2", "name": "Alpha", "canAdd": true},
            {"id": "V3", "name": "alpha", "canAdd": true, "isHighSecurity": true},
            {"id": "V4", "name": "Read only", "canAdd": false},
            {"id": "", "name": "Empty id", "canAdd": true},
            {"id": "V5", "name": "alpha", "canAdd": true},
            {"id": "VP", "name": "Mine", "isPrivate": true, "canAdd": true}]},
          {"id": "W3", "name": "Cannot save", "vaults": [{"id": "B", "name": "B", "canAdd": true}]},
          {"id": "W4", "name": "High security only", "vaults": [{"id": "C", "canAdd": true, "isHighSecurity": true}]}
        ],
        "zorvex": [
          {"id": "Z1", "name": "Home", "userId": "u2", "vaults": [{"id": "ZV", "name": "Main", "canAdd": true}]}
        ]
      },
      "credentials": {"workspaces": [
        {"id": "W1", "accessToken": "token", "apiBase": "https://127.0.0.1:9/"},
        {"id": "W3"},
        {"id": "W4", "accessToken": "token"},
        {"id": "Z1", "kind": "zorvex", "accessToken": "token"}
      ]}
    })");
}

// The default "discouraged" preference means save does not prompt the device owner unless a test
// passes another preference.
PasskeyRegistrationRequest request(std::string relyingParty, std::string userVerification = "discouraged") {
    return PasskeyRegistrationRequest{std::move(relyingParty), "ann", "AQID", Bytes(32, 7), {}, userVerification};
}

class NewPasskeyForm : public ::testing::Test {
protected:
    void SetUp() override {
        env.reseed(projection());
        platform::DeviceOwner::setShared(owner);
    }
    void TearDown() override { platform::DeviceOwner::setShared(nullptr); }

    std::shared_ptr<NewPasskeyModel> form(PasskeyRegistrationRequest r,
                                          std::shared_ptr<AutofillSource> source = std::make_shared<AutofillSource>()) {
        // Every model in a test reports into the same context, so a check on outcome() after a
        // loop covers every iteration.
        return std::make_shared<NewPasskeyModel>(std::move(source), std::move(r), context);
    }
    static std::vector<std::string> spaceIds(const NewPasskeyModel& m) {
        std::vector<std::string> out;
        for (const auto& s : m.spaces)
            out.push_back(s.id());
        return out;
    }
    static std::vector<std::string> vaultIds(const NewPasskeyModel& m) {
        std::vector<std::string> out;
        for (const auto& v : m.vaults)
            out.push_back(v.id);
        return out;
    }

    test::ManualQueues queues;
    test::TraceLines trace;
    std::shared_ptr<ScriptedDeviceOwner> owner = std::make_shared<ScriptedDeviceOwner>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
};

TEST_F(NewPasskeyForm, OffersOnlyWorkspacesAndVaultsThatCanTakeAPasskey) {
    const auto model = form(request("login.Example.com"));
    EXPECT_TRUE(model->spaces.empty()); // nothing before start
    model->start();
    EXPECT_EQ(model->name, "Example");
    // Space ids combine kind and id, with business spaces appearing as "cloud|…".
    EXPECT_EQ(spaceIds(*model), (std::vector<std::string>{"cloud|W1", "zorvex|Z1"}));
    EXPECT_EQ(model->selectedSpaceId(), "cloud|W1");
    EXPECT_EQ(vaultIds(*model), (std::vector<std::string>{"V2", "V5", "V1", "VP"}));
    EXPECT_EQ(model->selectedVaultId(), "VP");
    EXPECT_EQ(model->request().relyingParty, "login.Example.com");

    model->setSelectedVaultId("V1");
    // Reselecting the current space keeps the vault choice. Switching to Z1 selects its only
    // vault, and an unknown space empties both the list and the selection.
    model->setSelectedSpaceId("cloud|W1"); // the same workspace: the choice stays
    EXPECT_EQ(model->selectedVaultId(), "V1");
    model->setSelectedSpaceId("zorvex|Z1");
    EXPECT_EQ(vaultIds(*model), std::vector<std::string>{"ZV"});
    EXPECT_EQ(model->selectedVaultId(), "ZV");
    model->setSelectedSpaceId("cloud|nowhere");
    EXPECT_TRUE(model->vaults.empty());
    EXPECT_EQ(model->selectedVaultId(), "");

    model->name = "kept";
    model->start();
    EXPECT_EQ(model->name, "kept");
}

TEST_F(NewPasskeyForm, TheNameComesFromTheRelyingPartyOrIsTheRelyingPartyItself) {
    for (const auto& [rp, name] :
         {std::pair{"localhost", "Localhost"}, {"www.shop.example", "Shop"}, {"not a host", "not a host"}}) {
        const auto model = form(request(rp));
        model->start();
        EXPECT_EQ(model->name, name);
    }
}

TEST_F(NewPasskeyForm, WithoutAContainerKeyNothingIsOfferedAndSavingExplainsTheSession) {
    // An AutofillSource built from std::nullopt yields no spaces at all, so save can only report
    // the session-expired text.
    const auto model = form(request("example.com"), std::make_shared<AutofillSource>(std::nullopt));
    model->start();
    EXPECT_EQ(model->name, "Example");
    EXPECT_TRUE(model->spaces.empty());
    EXPECT_TRUE(model->vaults.empty());
    model->save();
    EXPECT_TRUE(model->showingAlert);
    EXPECT_EQ(model->alertTitle, "Unable to save passkey");
    EXPECT_EQ(model->alertMessage, test::sessionExpiredText);
}

TEST_F(NewPasskeyForm, TheRequiredPreferenceRefusesToCreateWithoutTheOwner) {
    // With "required", the save ends in the verification alert whether or not the owner can
    // evaluate, because the scripted -2 refusal never approves.
    for (const bool available : {true, false}) {
        owner->setAvailable(available);
        owner->script({Reply::refuse(-2)});
        const auto model = form(request("example.com", "required"));
        model->start();
        model->save();
        // save waits on the owner's answer instead of alerting inline.
        EXPECT_FALSE(model->showingAlert); // waiting for the owner
        queues.settle();
        EXPECT_EQ(model->alertTitle, "Verification required");
        EXPECT_EQ(model->alertMessage, "This relying party requires you to verify yourself before creating a passkey.");
        EXPECT_FALSE(model->isSaving);
        EXPECT_FALSE(context->outcome());
    }
    EXPECT_EQ(owner->evaluations().back().reason, "Create a passkey");
}

TEST_F(NewPasskeyForm, OtherPreferencesCreateAndTheWritersFailureIsShown) {
    const struct {
        const char* preference;
        bool available;
        std::size_t prompts;
    } cases[] = {{"preferred", true, 1}, {"preferred", false, 0}, {"discouraged", true, 0}, {"", true, 0}};
    std::size_t before = 0;
    for (const auto& c : cases) {
        owner->setAvailable(c.available);
        owner->script({Reply::refuse(-2)});
        const auto model = form(request("example.com", c.preference));
        model->start();
        // Z1 is chosen so every case reaches the writer and fails the same way.
        model->setSelectedSpaceId("zorvex|Z1"); // its credential carries no server address
        model->save();
        queues.settle();
        EXPECT_EQ(owner->evaluations().size() - before, c.prompts) << c.preference;
        before = owner->evaluations().size();
        EXPECT_FALSE(model->isSaving);
        EXPECT_EQ(model->alertTitle, "Unable to save passkey") << c.preference;
        EXPECT_EQ(model->alertMessage,
                  "This workspace has no server address available. Open Velloran Password Manager, then retry.");
    }
    EXPECT_FALSE(context->outcome());
}

TEST_F(NewPasskeyForm, CancelEndsTheRequestAsCancelledByTheUser) {
    const auto model = form(request("example.com"));
    // cancel works without start having run; the context receives cancellation code 1.
    model->cancel();
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(context->cancellation()->code, 1);
}

} // namespace
