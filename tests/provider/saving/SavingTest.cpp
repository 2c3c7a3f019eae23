// The forms and the picker end to end: a new login saved from the picker is filled at once or listed and filled
// afterwards, a new passkey is registered and then signs in through the passkey picker, and a password that only
// the server holds is fetched and filled. The workspace server is a real HTTPS server on 127.0.0.1.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/provider/AutofillListModel.h"
#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/provider/NewPasskeyModel.h"
#include "autofill/provider/PasskeyListModel.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Hex.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "platform/device_owner/ScriptedDeviceOwner.h"
#include "platform/user_defaults/UserDefaults.h"
#include "tests/connectivity/ConnectivityTestSupport.h"
#include "tests/provider/RecordingViewHost.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/support/ProjectionBuilder.h"

namespace {

using namespace keelfill;
using namespace keelfill::test;
using platform::ScriptedDeviceOwner;

using keelfill::test::env;
// Seals both workspace sessions through twoWorkspaceCredentials; the passkey test decrypts the
// uploaded entry's data with it.
const SecretBytes workspaceKey(32, 0x5A);
// Seals CE's password field; the server's password-key-permission answer returns this key in
// base64, so that password opens only after the call.
const SecretBytes heldPasswordKey(32, 0x42);

// Each test reseeds the shared container with two workspaces, points the shared device owner,
// identity store and user defaults at objects the test can inspect, and talks to the fixture's own
// HTTPS server.
class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        // Trusting the test root lets the network session accept the local server's certificate,
        // which that root signed.
        AutofillNetwork::session().setAnchors(certificates().rootPem);
        platform::DeviceOwner::setShared(owner);
        platform::CredentialIdentityStore::setShared(identities);
        // Every defaults name opens the same in-memory store, so the tests read the remembered
        // vault from it whatever name the code asks for.
        platform::UserDefaults::setOpener([this](std::string_view) { return defaults; });
        // V1 is W1's only vault and the target of business saves; in zorvex, ZV has canAdd, while
        // ZH is high security, lacks canAdd and holds only the record ZE.
        const json::Value vault{
            {"id", "V1"}, {"name", "Personal"}, {"canAdd", true}, {"isHighSecurity", false}, {"isPrivate", true}};
        // reseed empties the container first, so nothing saved in one test survives into the next;
        // ZE has an empty password and CE a sealed one, both with resolvePassword set, which the
        // last test fills through the server.
        env.reseed(
            ProjectionBuilder()
                .space("business", {{"id", "W1"}, {"name", "Acme"}, {"userId", "u1"}, {"vaults", {vault}}})
                .space("zorvex", {{"id", "Z1"},
                                  {"name", "Home"},
                                  {"userId", "u2"},
                                  {"vaults",
                                   {{{"id", "ZV"}, {"name", "Main"}, {"canAdd", true}, {"isHighSecurity", false}},
                                    {{"id", "ZH"}, {"name", "Secure"}, {"isHighSecurity", true}}}}})
                .sessions(twoWorkspaceCredentials(server, workspaceKey))
                .vault("zorvex-autofill", "u2", "ZH",
                       {{{"entryId", "ZE"},
                         {"vaultId", "ZH"},
                         {"name", "Held"},
                         {"url", "held.epsilon.test"},
                         {"type", 1},
                         {"data", {{"username", "fay"}, {"password", ""}, {"resolvePassword", "ZE"}}}}})
                .vault("business-autofill", "u1", "V1",
                       {{{"id", "CE"},
                         {"name", "Cloud held"},
                         {"url", "cloud.zeta.test"},
                         {"type", 1},
                         {"data",
                          {{"username", "gus"},
                           {"resolvePassword", "CE"},
                           {"password", test::sealField("SECRET-cloud-held", heldPasswordKey)}}}}}));
        // A new source for each test, made once the container holds this test's projection.
        source = std::make_shared<AutofillSource>();
        host->loadView({480, 600});
    }
    // Clearing the shared owner, identity store and defaults opener keeps this test's objects out
    // of the next test.
    void TearDown() override {
        platform::DeviceOwner::setShared(nullptr);
        platform::CredentialIdentityStore::setShared(nullptr);
        platform::UserDefaults::setOpener({});
        // Each trace line is checked for the held passwords, which all contain SECRET, and for the
        // password the new-entry form types.
        for (const auto& line : queues.trace())
            for (const char* secret : {"SECRET", "typed-password"})
                EXPECT_EQ(line.find(secret), std::string::npos) << "a trace line holds a secret";
    }

    // Runs the queue, moving virtual time only when nothing is due, until the condition holds.
    void until(const std::function<bool()>& done) {
        // At most 100000 rounds; each runs what is due and stops when the condition holds or
        // nothing is pending, otherwise it moves virtual time by 50 ms so delayed work becomes
        // due.
        for (int i = 0; i < 100000 && !done(); ++i) {
            queues.run();
            if (done() || queues.queue().pending() == 0)
                break;
            queues.queue().advance(std::chrono::milliseconds(50));
        }
        // Fails when the rounds ran out, or the queue emptied, before the condition held.
        ASSERT_TRUE(done()) << "never got there";
    }

    std::shared_ptr<AutofillListModel> picker(std::string site) {
        // The request names only the host, so the picker lists that site's records; the first test
        // reads records right after this returns, without running the queue.
        auto model = std::make_shared<AutofillListModel>(source, context, AutofillRequest{.host = std::move(site)});
        model->load();
        return model;
    }
    // Opens the new-entry form in the workspace and fills it in.
    std::shared_ptr<NewEntryModel> newEntry(AutofillListModel& model, std::string_view spaceId, bool fillNow) {
        // Space ids have the form kind|workspace id, such as cloud|W1 or zorvex|Z1; startCreating
        // is what sets model.newEntry.
        for (const auto& space : model.spaces())
            if (space.id() == spaceId)
                model.startCreating(space);
        auto form = model.newEntry;
        EXPECT_NE(form, nullptr);
        form->start();
        // start checks the workspace session on the queue; canSave is expected to hold only once
        // that check has finished.
        until([&] { return !form->isCheckingSession; });
        EXPECT_TRUE(form->canSave());
        form->username = "new-user";
        form->password = SecretString("typed-password");
        // With fillImmediately the save also completes the extension request with the new login;
        // without it, the picker only lists the new record.
        form->fillImmediately = fillNow;
        return form;
    }

    // Holds the run queue with its virtual clock, and the trace that TearDown scans.
    Queues queues;
    // Serves HTTPS with a certificate signed by the root trusted in SetUp; the rules each test
    // sets decide the answers, and it records every request it gets.
    WorkspaceServer server{certificates().signedPem, certificates().signedKey};
    // Answers verification requests from the replies a test scripts, and records each evaluation
    // with its reason.
    std::shared_ptr<ScriptedDeviceOwner> owner = std::make_shared<ScriptedDeviceOwner>();
    std::shared_ptr<platform::RecordingCredentialIdentityStore> identities =
        std::make_shared<platform::RecordingCredentialIdentityStore>();
    std::shared_ptr<platform::MemoryUserDefaults> defaults = std::make_shared<platform::MemoryUserDefaults>();
    std::shared_ptr<RecordingViewHost> host = std::make_shared<RecordingViewHost>();
    // Records how the extension request ended: a password, a passkey registration or an assertion;
    // tests replace it to begin a new request.
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
    std::shared_ptr<AutofillSource> source;
};

TEST_F(Saving, ANewLoginSavedWithoutFillingIsListedAtOnceAndFillsFromThePicker) {
    // The path ends in the new entry's id, which the test cannot know in advance, so the rule
    // matches by prefix.
    server.setRules(json::Value::array(
        {json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 201}}}));
    const auto model = picker("www.new-site.test");
    ASSERT_TRUE(model->records.empty());
    const auto form = newEntry(*model, "cloud|W1", false);
    EXPECT_EQ(form->name, "New-site");
    EXPECT_EQ(form->url, "www.new-site.test");
    EXPECT_EQ(form->selectedVaultId(), "V1");
    form->save();
    EXPECT_TRUE(form->isSaving);
    until([&] { return model->newEntry == nullptr; }); // the picker closed the form after the save
    EXPECT_FALSE(form->isSaving);
    EXPECT_FALSE(form->showingAlert) << form->alertMessage;
    EXPECT_EQ(server.requests().size(), 1u);
    // The vault used is remembered per workspace, under lastUsedAutofillVault_ followed by the
    // workspace id.
    EXPECT_EQ(defaults->string("lastUsedAutofillVault_W1"), "V1");
    const auto trace = queues.trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "save: saved, fillImmediately=false"), trace.end());
    // Saved without filling, so the extension request is still open.
    EXPECT_FALSE(context->outcome());

    // The saved entry is in the local projection now, and fills like any other.
    ASSERT_EQ(model->records.size(), 1u);
    const auto record = model->records[0];
    EXPECT_EQ(record.name, "New-site");
    EXPECT_EQ(record.username, "new-user");
    // Selecting the listed record completes the request with the password typed into the form.
    model->select(record);
    ASSERT_NE(context->password(), nullptr);
    EXPECT_TRUE(context->password()->password == SecretString("typed-password"));
}

TEST_F(Saving, ANewLoginSavedWithFillingCompletesTheRequest) {
    // Zorvex saves by POST to the vault's entries; the business workspace saves by PUT.
    server.answer("POST", "/z/vaults/ZV/entries", 200);
    const auto model = picker("app.home.test");
    const auto form = newEntry(*model, "zorvex|Z1", true);
    // ZV is chosen: the zorvex vault that has canAdd.
    EXPECT_EQ(form->selectedVaultId(), "ZV");
    form->save();
    until([&] { return context->outcome().has_value(); });
    ASSERT_NE(context->password(), nullptr);
    EXPECT_EQ(context->password()->user, "new-user");
    EXPECT_TRUE(context->password()->password == SecretString("typed-password"));
    // Each usage- file in the container root whose text starts with NewEntry|Picker| counts as one
    // record of a save made from the picker; one save must leave exactly one.
    int newEntryRecords = 0;
    for (const auto& file : std::filesystem::directory_iterator(env.root()))
        if (file.path().filename().string().starts_with("usage-") &&
            keel::test::readFile(file.path()).starts_with("NewEntry|Picker|"))
            ++newEntryRecords;
    EXPECT_EQ(newEntryRecords, 1);
}

TEST_F(Saving, AServerRefusalKeepsTheFormWithItsValues) {
    server.answer("POST", "/z/vaults/ZV/entries", 500);
    const auto model = picker("app.home.test");
    const auto form = newEntry(*model, "zorvex|Z1", true);
    form->save();
    // A 500 answer ends the save with an alert instead of closing the form.
    until([&] { return !form->isSaving; });
    EXPECT_TRUE(form->showingAlert);
    EXPECT_EQ(form->alertTitle, "Unable to save entry");
    EXPECT_EQ(form->alertMessage, "The server refused the request (500).");
    // The picker still holds the same form, so the typed values remain for another attempt.
    EXPECT_EQ(model->newEntry, form);
    // After a failed save, no vault is remembered and no outcome is sent.
    EXPECT_FALSE(defaults->string("lastUsedAutofillVault_Z1"));
    EXPECT_FALSE(context->outcome());
}

// Registration through the controller and the form the view would make, then a sign-in with the new passkey
// through the passkey picker; python-fido2 reads the attestation object and verifies the assertion with its key.
TEST_F(Saving, ARegisteredPasskeySignsInThroughThePicker) {
    // Both workspaces are answered, since the form offers both; the checks below expect the first
    // request to be the business PUT.
    server.setRules(
        json::Value::array({json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 200}},
                            rule("POST", "/z/vaults/ZV/entries", 200)}));
    owner->setAvailable(true);
    // One approval, for the single evaluation that the required preference leads to.
    owner->script({ScriptedDeviceOwner::Reply::approve()});
    CredentialProviderViewController controller(host);
    controller.setExtensionContext(context);
    // Relying party example.com, user ann, a four-byte user handle, a client data hash of 32 bytes
    // of 0x11, verification required, and only algorithm -7 allowed.
    controller.prepareInterfaceForPasskeyRegistration(platform::PasskeyCredentialRequest{
        platform::PasskeyCredentialIdentity{"example.com", "ann", {}, {0x75, 0x73, 0x65, 0x72}, std::nullopt},
        Bytes(32, 0x11),
        "required",
        {-7}});
    // The controller passes the view host the source, request and context; the form is built from
    // them the way the view would build it.
    ASSERT_TRUE(host->newPasskey);
    const auto form = std::make_shared<NewPasskeyModel>(host->newPasskey->source, host->newPasskey->request,
                                                        host->newPasskey->context);
    form->start();
    EXPECT_EQ(form->name, "Example");
    // One space per workspace: business and zorvex.
    ASSERT_EQ(form->spaces.size(), 2u);
    form->save();
    // Waiting for either ending lets a failed save report its alert message below, instead of
    // running out the loop.
    until([&] { return context->outcome().has_value() || form->showingAlert; });
    ASSERT_NE(context->registration(), nullptr) << form->alertMessage;
    const auto registration = *context->registration();
    EXPECT_EQ(registration.relyingParty, "example.com");
    EXPECT_EQ(registration.clientDataHash, Bytes(32, 0x11));
    ASSERT_EQ(registration.credentialID.size(), 16u);
    // The first evaluation the owner saw carries the registration reason.
    EXPECT_EQ(owner->evaluations().at(0).reason, "Create a passkey");

    // The entry carries the same credential id as UUID text and the user handle as base64.
    const auto put = server.requests().at(0);
    EXPECT_EQ(put.method, "PUT");
    // Upper-case hex of the 16-byte id is 32 digits; inserting a dash at 8, 13, 18 and 23, each
    // index counting the dashes already added, gives the 8-4-4-4-12 UUID form.
    std::string uuid = hex::encode(registration.credentialID, hex::Case::upper);
    for (const std::size_t at : {8u, 13u, 18u, 23u})
        uuid.insert(at, "-");
    // The entry's data member is base64 of the connection JSON, sealed with the workspace key.
    const auto sealedConnection = base64::decode(std::string(put.json()["data"]));
    ASSERT_TRUE(sealedConnection);
    const auto connectionBytes = VelloranCrypto::decrypt(*sealedConnection, workspaceKey);
    ASSERT_TRUE(connectionBytes);
    const auto connection = json::Value::parse(std::string(connectionBytes->begin(), connectionBytes->end()));
    EXPECT_EQ(connection["Name"], "Example");
    EXPECT_EQ(connection["Credentials"]["PasskeyID"], uuid);
    EXPECT_EQ(connection["Credentials"]["PasskeyRpID"], "example.com");
    EXPECT_EQ(connection["Credentials"]["PasskeyUserHandle"], "dXNlcg==");
    EXPECT_EQ(connection["Credentials"]["PasskeyOtherUI"]["DisplayName"], "ann");

    // Sign in: the passkey picker finds the new passkey in the local projection.
    context = std::make_shared<platform::RecordingCredentialContext>();
    controller.setExtensionContext(context);
    source->invalidate();
    // No password identities, an allow list holding only the new credential id, a new client data
    // hash of 0x22 bytes, and verification discouraged.
    controller.prepareCredentialList({},
                                     platform::PasskeyCredentialRequestParameters{
                                         "example.com", Bytes(32, 0x22), "discouraged", {registration.credentialID}});
    const auto list = host->passkeyList;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->records.size(), 1u);
    EXPECT_EQ(list->records[0].credentialId, registration.credentialID);
    EXPECT_EQ(list->records[0].userHandle, (Bytes{0x75, 0x73, 0x65, 0x72}));
    list->select(list->records[0]);
    const auto* assertion = context->assertion();
    ASSERT_NE(assertion, nullptr);
    // Byte 32 is the flags byte, right after the 32-byte relying party hash.
    EXPECT_EQ(assertion->authenticatorData.at(32), 0x19); // no check in this request: no verification claimed

    const std::string python = "/usr/bin/python3";
    // Without python3 or its fido2 modules, the checks above still stand and only the external
    // verification is skipped.
    if (!keel::test::haveProgram(python) ||
        keel::test::runProcess({python, "-c", "import fido2.ctap2, fido2.cose"}).exitCode != 0)
        GTEST_SKIP() << "python3-fido2 is not installed";
    // One case for the verifier script, sent as JSON on standard input: the attestation object
    // with its expected flags, then the assertion over the 0x22 hash, to be verified with the key
    // from that attestation.
    const nlohmann::json cases{{"cases",
                                {{{"name", "registered then asserted"},
                                  {"rp_id", "example.com"},
                                  {"alg", -7},
                                  {"creation_flags", 0x5D},
                                  {"assertion_flags", 0x19},
                                  {"aaguid", "bc9e19883e7d455788547117b0aa2e70"},
                                  {"credential_id", hex::encode(registration.credentialID)},
                                  {"attestation_object", hex::encode(registration.attestationObject)},
                                  {"auth_data", hex::encode(assertion->authenticatorData)},
                                  {"client_data_hash", hex::encode(Bytes(32, 0x22))},
                                  {"signature", hex::encode(assertion->signature)}}}}};
    const auto script = keel::test::sourceDir() / "tests" / "mirelle" / "authenticator" / "fido2_verify.py";
    const auto result = keel::test::runProcess({python, script.string()}, cases.dump());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

// The flags byte of the authenticator data inside an attestation object: it follows the relying party's hash.
int creationFlags(const Bytes& attestationObject, std::string_view relyingParty) {
    unsigned char hash[32];
    // The relying party hash is SHA-256 of the relying party id; the flags byte follows it
    // directly.
    SHA256(reinterpret_cast<const unsigned char*>(relyingParty.data()), relyingParty.size(), hash);
    // Searches the raw attestation bytes for the hash; at least 33 bytes must remain from the
    // match, the hash plus the flags byte, otherwise the result is -1, which no expected value
    // equals.
    const auto at = std::search(attestationObject.begin(), attestationObject.end(), std::begin(hash), std::end(hash));
    if (at == attestationObject.end() || attestationObject.end() - at < 33)
        return -1;
    return *(at + 32);
}

TEST_F(Saving, VerificationIsClaimedOnlyAfterTheOwnerConfirmed) {
    server.setRules(json::Value::array(
        {json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 200}}}));
    // Each case gives the request's preference, whether the owner can be asked, the scripted
    // replies and the expected flags byte; 0x5D and 0x59 differ only in 0x04, so that bit is set
    // only where the owner approved, and a refusal or an unavailable owner still registers.
    const struct {
        const char* preference;
        bool available;
        std::vector<ScriptedDeviceOwner::Reply> replies;
        int flags;
    } cases[] = {
        {"required", true, {ScriptedDeviceOwner::Reply::approve()}, 0x5D},
        {"preferred", true, {ScriptedDeviceOwner::Reply::approve()}, 0x5D},
        {"preferred", true, {ScriptedDeviceOwner::Reply::refuse(-2)}, 0x59},
        {"preferred", false, {}, 0x59},
        {"discouraged", true, {ScriptedDeviceOwner::Reply::approve()}, 0x59}, // nobody is asked
    };
    for (const auto& c : cases) {
        // A new context per case, since each one records a single outcome.
        context = std::make_shared<platform::RecordingCredentialContext>();
        owner->setAvailable(c.available);
        owner->script(c.replies);
        // The user handle is given as base64 text and the client data hash as 32 bytes of 1; only
        // the preference changes between cases.
        const auto form = std::make_shared<NewPasskeyModel>(
            source, PasskeyRegistrationRequest{"shop.example", "ann", "AQ==", Bytes(32, 1), {}, c.preference}, context);
        form->start();
        form->save();
        until([&] { return context->outcome().has_value() || form->showingAlert; });
        // ASSERT ends the test at the first case without a registration, naming its preference.
        ASSERT_NE(context->registration(), nullptr) << c.preference << ": " << form->alertMessage;
        EXPECT_EQ(creationFlags(context->registration()->attestationObject, "shop.example"), c.flags) << c.preference;
    }
}

TEST_F(Saving, PasswordsThatOnlyTheServerHoldsAreFetchedAndFilled) {
    // The zorvex answer's data member is itself JSON text that holds the password; the cloud
    // answer carries the key that opens CE's sealed password.
    server.setRules(json::Value::array(
        {rule("POST", "/z/connections/partial/ZE/sensitive-data/resolved-overrides", 200,
              json::Value{
                  {"result", 1},
                  {"data", json::Value{{"data", {{"credentials", {{"password", "SECRET-zorvex-held"}}}}}}.dump()}}
                  .dump()),
         rule("GET", "/api/vaults/V1/entries/CE/password-key-permission?permission=5&isCopy=true", 200,
              json::Value{{"passwordKey", base64::encode(heldPasswordKey)}}.dump())}));
    // Each site matches exactly one record from SetUp, ZE or CE, both expected to need the server.
    for (const auto& [site, user, password] : {std::tuple{"held.epsilon.test", "fay", "SECRET-zorvex-held"},
                                               {"cloud.zeta.test", "gus", "SECRET-cloud-held"}}) {
        context = std::make_shared<platform::RecordingCredentialContext>();
        const auto model = picker(site);
        ASSERT_EQ(model->records.size(), 1u) << site;
        ASSERT_TRUE(model->records[0].requiresServer);
        // Selecting starts the fetch, so the model is busy until the password arrives or a notice
        // reports a failure.
        model->select(model->records[0]);
        EXPECT_TRUE(model->isBusy);
        until([&] { return context->outcome().has_value() || model->notice.has_value(); });
        EXPECT_FALSE(model->isBusy);
        // Any notice is printed when no password was filled.
        ASSERT_NE(context->password(), nullptr) << model->notice.value_or("");
        EXPECT_EQ(context->password()->user, user);
        EXPECT_TRUE(context->password()->password == SecretString(password));
    }
}

} // namespace
