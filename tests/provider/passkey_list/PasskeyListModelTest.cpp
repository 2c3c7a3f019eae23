// The passkey picker through the controller's passkey list entry point, over a projection that the containing
// application's stand-in wrote, with passkeys the library created. Assertions are checked with python-fido2
// against the attestation objects of the same passkeys.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/provider/PasskeyListModel.h"
#include "autofill/provider/PasskeyRegistration.h"
#include "autofill/support/Hex.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/provider/RecordingViewHost.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ProjectionBuilder.h"

namespace {

using namespace keelfill;
using platform::ScriptedDeviceOwner;
using Reply = ScriptedDeviceOwner::Reply;
namespace fs = std::filesystem;

using keelfill::test::env;

// A fixed 32-byte client data hash sent with every list request; the assertion must carry it back
// unchanged.
Bytes listClientDataHash() {
    return Bytes(32, 0x5A);
}

// Each test drives the picker through a controller over a seeded projection. It uses a scripted
// device owner whose clock follows the main queue, a recording identity store, and a recording
// host and context. The two registrations are made once for the suite and shared by every test.
class PasskeyPicker : public ::testing::Test {
protected:
    // One registration per relying party; their credential IDs and private keys feed the seeded
    // entries and the fido2 verification.
    static void SetUpTestSuite() {
        cloud = PasskeyRegistration::create("example.com", {}, false);
        home = PasskeyRegistration::create("home.example", {}, false);
        ASSERT_TRUE(cloud && home);
    }

    // gate is handed to the projection builder. The tests show 0 opening the list at once, 1
    // asking the device owner at load, and 2 and 9 sending the user to the application. The first
    // entry's private key is sealed with the test login key and names its relying party in its
    // data; the second entry's key is stored as it stands.
    void seed(int gate) {
        env.reseed(test::ProjectionBuilder(gate)
                       .vault("business-autofill-passkeys", "u", "V1",
                              {{{"id", "P1"},
                                {"name", "Example"},
                                {"username", "ann"},
                                {"passkeyID", cloud->credentialIdText},
                                {"userHandle", "dXNlcg"},
                                {"url", "example.com"},
                                {"passwordKey", test::loginKey},
                                {"privateKey", test::sealed(std::string(cloud->privateKey.view()))},
                                {"data", {{"Credentials", {{"PasskeyRpID", "example.com"}}}}}}})
                       .vault("zorvex-autofill-passkeys", "u2", "ZV",
                              {{{"entryId", "Z1"},
                                {"vaultId", "ZV"},
                                {"name", "Home"},
                                {"username", "bob"},
                                {"passkeyID", home->credentialIdText},
                                {"userHandle", "Ym9i"},
                                {"privateKey", std::string(home->privateKey.view())},
                                {"url", "home.example"}}}));
    }

    // Prompts are timed on the same manual clock the main queue runs on.
    void SetUp() override {
        seed(0);
        owner->setClock([q = queues.main] { return q->now(); });
        platform::DeviceOwner::setShared(owner);
        platform::CredentialIdentityStore::setShared(identityStore);
    }
    void TearDown() override {
        platform::DeviceOwner::setShared(nullptr);
        platform::CredentialIdentityStore::setShared(nullptr);
    }

    // The passkey list entry point, as the system sends it.
    std::shared_ptr<PasskeyListModel> open(std::string relyingParty, std::string userVerification,
                                           std::vector<Bytes> allowed = {}) {
        // The controller lives only for this call. The returned model stays alive through the
        // host's reference, which AReplyForAClosedPickerIsDropped clears.
        CredentialProviderViewController controller(host);
        controller.setExtensionContext(context);
        controller.loadView();
        // The first argument is left empty. The second carries the relying party, the client data
        // hash, the verification preference and the allowed credential IDs.
        controller.prepareCredentialList(
            {}, {std::move(relyingParty), listClientDataHash(), std::move(userVerification), std::move(allowed)});
        return host->passkeyList;
    }

    // Authenticator data of 37 bytes is the 32-byte relying-party hash, a flags byte at index 32
    // and a 4-byte counter. Any other length, or no assertion, reads as 0, meaning nothing was
    // signed.
    std::uint8_t assertedFlags() const {
        const auto* assertion = context->assertion();
        return assertion && assertion->authenticatorData.size() == 37 ? assertion->authenticatorData[32] : 0;
    }

    // static inline lets the suite set-up fill these once for all tests.
    static inline std::optional<PasskeyRegistration::Created> cloud;
    static inline std::optional<PasskeyRegistration::Created> home;
    test::ManualQueues queues;
    test::TraceLines trace;
    std::shared_ptr<ScriptedDeviceOwner> owner = std::make_shared<ScriptedDeviceOwner>();
    std::shared_ptr<platform::RecordingCredentialIdentityStore> identityStore =
        std::make_shared<platform::RecordingCredentialIdentityStore>();
    std::shared_ptr<test::RecordingViewHost> host = std::make_shared<test::RecordingViewHost>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
};

TEST_F(PasskeyPicker, ListsSignsAndCompletesAndPythonFido2VerifiesTheAssertion) {
    owner->setAvailable(true);
    owner->script({Reply::approve()});
    // The mixed-case relying party is lowercased for matching, while the trace keeps it as sent.
    const auto model = open("Example.COM", "required");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(host->mounts, std::vector<std::string>{"passkey list"});
    EXPECT_EQ(host->preferred, (ViewSize{480, 600}));
    EXPECT_EQ(model->relyingParty(), "example.com");
    EXPECT_TRUE(model->unlocked);
    ASSERT_EQ(model->records.size(), 1u);
    EXPECT_FALSE(model->message);
    EXPECT_TRUE(trace.has("passkey list: Example.COM"));
    EXPECT_TRUE(trace.has("passkey: 1 candidate(s) for example.com"));

    model->select(model->records[0]);
    EXPECT_EQ(context->outcome(), std::nullopt); // waiting for the device owner
    // Running the main queue delivers the owner's approval, after which the assertion is made.
    queues.main->runUntilIdle();
    ASSERT_EQ(owner->evaluations().size(), 1u);
    EXPECT_EQ(owner->evaluations()[0].reason, "Passkey autofill");
    const auto* assertion = context->assertion();
    ASSERT_NE(assertion, nullptr);
    // 0x1D appears wherever the owner approved; unverified assertions in the next test carry 0x19.
    EXPECT_EQ(assertedFlags(), 0x1D);
    EXPECT_EQ(assertion->relyingParty, "example.com");
    EXPECT_EQ(assertion->credentialID, cloud->credentialId);
    EXPECT_EQ(assertion->userHandle, (Bytes{'u', 's', 'e', 'r'}));
    EXPECT_EQ(assertion->clientDataHash, listClientDataHash());
    EXPECT_TRUE(trace.has("passkey: asserting (uv=true)"));
    EXPECT_FALSE(model->isBusy);

    // The in-process checks above have already passed by here; only the external verification
    // depends on python3 with the fido2 package.
    const std::string python = "/usr/bin/python3";
    if (!keel::test::haveProgram(python) ||
        keel::test::runProcess({python, "-c", "import fido2.ctap2, fido2.cose"}).exitCode != 0)
        GTEST_SKIP() << "python3-fido2 is not installed";
    // The verifier receives the registration's attestation object alongside the assertion's
    // authenticator data, hash and signature, plus the flags expected at creation and at
    // assertion.
    const nlohmann::json cases{{"cases",
                                {{{"name", "picker"},
                                  {"rp_id", "example.com"},
                                  {"alg", -7},
                                  {"creation_flags", 0x59},
                                  {"assertion_flags", 0x1D},
                                  {"aaguid", "bc9e19883e7d455788547117b0aa2e70"},
                                  {"credential_id", hex::encode(cloud->credentialId)},
                                  {"attestation_object", hex::encode(cloud->attestationObject)},
                                  {"auth_data", hex::encode(assertion->authenticatorData)},
                                  {"client_data_hash", hex::encode(listClientDataHash())},
                                  {"signature", hex::encode(assertion->signature)}}}}};
    const auto script = keel::test::sourceDir() / "tests" / "mirelle" / "authenticator" / "fido2_verify.py";
    const auto result = keel::test::runProcess({python, script.string()}, cases.dump());
    // A non-zero exit fails the test and prints the script's output.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

TEST_F(PasskeyPicker, TheUserVerificationPreferenceDecidesWhetherTheOwnerIsAsked) {
    // Only "preferred" and "required" consult the owner, and only when biometrics are available;
    // "required" without them fails outright. A refusal never falls back to an unverified
    // assertion.
    const struct {
        const char* preference;
        bool available;
        std::vector<Reply> replies;
        std::size_t prompts;
        std::uint8_t flags; // 0: nothing signed
        const char* message;
    } cases[] = {
        {"discouraged", true, {}, 0, 0x19, nullptr},
        {"anything else", true, {}, 0, 0x19, nullptr},
        {"preferred", false, {}, 0, 0x19, nullptr}, // no biometrics here: asserted at once, unverified
        {"preferred", true, {Reply::approve()}, 1, 0x1D, nullptr},
        {"preferred", true, {Reply::refuse(-2)}, 1, 0, "Biometric authentication failed"}, // no unverified fallback
        {"required", true, {Reply::refuse(-2)}, 1, 0, "Biometric authentication failed"},
        {"required", false, {}, 0, 0, "Biometric authentication failed"}, // the check cannot evaluate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preference) + (c.available ? " available" : " unavailable"));
        // A fresh context and owner for each case keep earlier prompts and assertions out of the
        // counts, and the new owner must also be installed as the shared one.
        context = std::make_shared<platform::RecordingCredentialContext>();
        owner = std::make_shared<ScriptedDeviceOwner>();
        platform::DeviceOwner::setShared(owner);
        owner->setAvailable(c.available);
        owner->script(c.replies);
        const auto model = open("example.com", c.preference);
        // records.at(0) throws if the list came back empty, which makes the case fail loudly.
        model->select(model->records.at(0));
        queues.main->runUntilIdle();
        EXPECT_EQ(owner->evaluations().size(), c.prompts);
        EXPECT_EQ(assertedFlags(), c.flags);
        if (c.message) {
            ASSERT_TRUE(model->message);
            EXPECT_EQ(model->message->text, c.message);
            EXPECT_TRUE(model->message->isError);
            EXPECT_FALSE(context->outcome());
        }
    }
}

TEST_F(PasskeyPicker, AConfirmedOwnerIsNotAskedAgainAndEverySelectionClaimsVerification) {
    owner->setAvailable(true);
    owner->script({Reply::approve()});
    auto model = open("example.com", "required");
    model->select(model->records.at(0));
    queues.main->runUntilIdle();
    EXPECT_EQ(assertedFlags(), 0x1D);
    // The second completion after the first assertion ends up among the context's ignored replies.
    context->expiredReply = false;
    model->select(model->records.at(0)); // a second pick after a first assertion: no second prompt
    EXPECT_EQ(owner->evaluations().size(), 1u);
    EXPECT_EQ(context->ignored().size(), 1u);

    // The biometric gate confirmed at load counts for every selection, whatever the preference.
    seed(1);
    // A fresh context, so assertedFlags reads only the gated pick.
    context = std::make_shared<platform::RecordingCredentialContext>();
    owner->script({Reply::approve()});
    model = open("example.com", "discouraged");
    // Under gate 1 the model opens locked and empty; the owner's prompt is answered only when the
    // main queue runs.
    EXPECT_FALSE(model->unlocked);
    EXPECT_TRUE(model->records.empty());
    queues.main->runUntilIdle();
    EXPECT_TRUE(model->unlocked);
    EXPECT_EQ(owner->evaluations().back().reason, "Access your passkeys in Autofill");
    model->select(model->records.at(0));
    // The gate approval alone gives the verified flags under "discouraged", and the evaluation
    // count grows only by the gate prompt.
    EXPECT_EQ(assertedFlags(), 0x1D);
    EXPECT_EQ(owner->evaluations().size(), 2u);
}

TEST_F(PasskeyPicker, GatesAndAvailability) {
    struct Case {
        int gate;
        bool available;
        const char* text;
        bool isError;
    };
    // Gate 1 with biometrics unavailable is an error; gates 2 and 9 show the same unlock message,
    // not as an error.
    for (const auto& c : {Case{1, false, "Biometric authentication failed", true},
                          Case{2, true, "Open Velloran Password Manager to unlock", false},
                          Case{9, true, "Open Velloran Password Manager to unlock", false}}) {
        seed(c.gate);
        owner->setAvailable(c.available);
        const auto model = open("example.com", "discouraged");
        queues.main->runUntilIdle();
        ASSERT_TRUE(model->message) << c.gate;
        EXPECT_EQ(*model->message, (ListMessage{c.text, c.isError}));
        EXPECT_TRUE(model->records.empty());
        model->select(PasskeyRecord{}); // locked: nothing is signed
        EXPECT_FALSE(context->outcome());
    }
    EXPECT_TRUE(identityStore->stateQueries() == 0); // nothing is published while the gate is closed

    // A source with no key gives the sign-in message whatever the gate.
    const auto noKey = std::make_shared<AutofillSource>(std::nullopt);
    const auto model = std::make_shared<PasskeyListModel>(noKey, context, "example.com", listClientDataHash(),
                                                          "required", std::nullopt);
    model->load();
    EXPECT_EQ(model->message, (ListMessage{"Open Velloran Password Manager and sign in to use AutoFill", false}));
}

TEST_F(PasskeyPicker, NoPasskeysForTheRelyingParty) {
    // The message names the relying party in lower case.
    const auto model = open("Other.Example", "discouraged");
    EXPECT_EQ(model->message, (ListMessage{"No passkeys for other.example", false}));
    // Only the relying party's own passkeys are offered; an allowed list narrows to its credentials.
    EXPECT_EQ(open("home.example", "discouraged", {home->credentialId})->records.size(), 1u);
    EXPECT_TRUE(open("home.example", "discouraged", {cloud->credentialId})->records.empty());
}

TEST_F(PasskeyPicker, LoadRunsOnceAndCancelEndsTheRequestAsCancelledByTheUser) {
    seed(1);
    owner->setAvailable(true);
    owner->setDelivery(ScriptedDeviceOwner::Delivery::held);
    const auto model = open("example.com", "discouraged");
    // The held prompt from open is still pending, so calling load again must not start another
    // one.
    model->load();
    EXPECT_EQ(owner->evaluations().size(), 1u); // no second prompt

    // Cancel ends the request with code 1 in the extension error domain and writes one usage file
    // under the test root, starting with "Cancelled|Picker|".
    model->cancel();
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(context->cancellation()->code, 1);
    EXPECT_EQ(context->cancellation()->domain, "ASExtensionErrorDomain");
    int cancelled = 0;
    for (const auto& file : fs::directory_iterator(env.root()))
        if (file.path().filename().string().starts_with("usage-") &&
            keel::test::readFile(file.path()).starts_with("Cancelled|Picker|"))
            ++cancelled;
    EXPECT_EQ(cancelled, 1);

    // Without a context the usage is still recorded.
    PasskeyListModel alone(std::make_shared<AutofillSource>(), nullptr, "example.com", listClientDataHash(), "", {});
    // With a null context there is no request to end; the call only has to complete.
    alone.cancel();
}

TEST_F(PasskeyPicker, AReplyForAClosedPickerIsDropped) {
    seed(1);
    owner->setAvailable(true);
    owner->setDelivery(ScriptedDeviceOwner::Delivery::held);
    owner->script({Reply::approve()});
    // Only a weak reference is kept, so the host holds the last strong one.
    std::weak_ptr<PasskeyListModel> weak = open("example.com", "discouraged");
    host->clear(); // the window closed
    EXPECT_TRUE(weak.expired());
    // The held approval arrives after the model is gone and must produce no outcome.
    owner->releaseNext();
    queues.main->runUntilIdle();
    EXPECT_FALSE(context->outcome());
}

TEST_F(PasskeyPicker, AFailedAssertionLeavesThePickerOpen) {
    const auto model = open("example.com", "discouraged");
    PasskeyRecord broken = model->records.at(0);
    // Marked as decrypted so the replaced key is used as it stands; signing with it fails.
    broken.privateKey = SecretString("AAEC");
    broken.isDecrypted = true;
    model->select(broken);
    ASSERT_TRUE(model->message);
    EXPECT_TRUE(model->message->isError);
    EXPECT_TRUE(model->message->text.starts_with("This passkey could not sign: "));
    // Exactly one failure line is traced, naming the error kind.
    EXPECT_EQ(trace.count("passkey: assertion failed \xE2\x80\x94 signingFailed(\""), 1u);
    EXPECT_FALSE(context->outcome());
    model->select(model->records.at(0)); // another try works
    EXPECT_NE(context->assertion(), nullptr);
    // The registration's real private key never reaches the trace.
    trace.expectNoneContains(std::string(cloud->privateKey.view()));
}

TEST_F(PasskeyPicker, TheListRequestPublishesIdentitiesOffTheMainThread) {
    // Publishing is queued on the utility queue, so no state query exists until that queue runs.
    open("example.com", "discouraged");
    EXPECT_EQ(identityStore->stateQueries(), 0u);
    queues.utility->runUntilIdle();
    EXPECT_EQ(identityStore->stateQueries(), 1u);
    identityStore->answerState({true, false});
    ASSERT_EQ(identityStore->replacements().size(), 1u);
    EXPECT_EQ(identityStore->replacements()[0].identities.size(), 1u); // the passkey that names its relying party
}

TEST_F(PasskeyPicker, AHostThatPassedTheGateGetsTheListButNoVerificationForFree) {
    seed(1);
    owner->setAvailable(true);
    owner->script({Reply::refuse(-2)});
    const auto model = std::make_shared<PasskeyListModel>(std::make_shared<AutofillSource>(), context, "example.com",
                                                          listClientDataHash(), "required", std::nullopt);
    // loadBehindGate skips the gate-1 prompt, so the list is unlocked at once. The "required"
    // preference still makes select ask the owner, and the refusal leaves no outcome.
    model->loadBehindGate();
    EXPECT_TRUE(model->unlocked);
    ASSERT_EQ(model->records.size(), 1u);
    EXPECT_TRUE(trace.has("passkey: 1 candidate(s) for example.com beside the passwords"));
    model->select(model->records[0]);
    queues.main->runUntilIdle();
    EXPECT_EQ(owner->evaluations().size(), 1u); // the model asks the owner itself
    EXPECT_FALSE(context->outcome());
}

} // namespace
