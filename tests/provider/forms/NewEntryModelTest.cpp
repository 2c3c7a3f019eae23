/*
 * Exercises NewEntryModel, the form that saves a new login. start derives a site name from the
 * identifier, lists the vaults that accept new entries, preselects one and checks the session
 * asynchronously on the main queue. save reports failures through the alert fields. The fixture
 * reseeds the shared test environment with three sessions and clears the user-defaults opener.
 * form() builds a model whose fill and save callbacks only record into filled and saved. Tests
 * call start before reading fields, then run the main queue or settle all queues so pending work
 * completes.
 */
#include <gtest/gtest.h>

#include "autofill/provider/NewEntryModel.h"
#include "platform/user_defaults/UserDefaults.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ProjectionBuilder.h"

namespace {

using namespace keelfill;

using keelfill::test::env;

// Several entries exist only to be rejected. V4 has canAdd false, V5 lacks the flag, one entry has
// no id and one an empty id, so only V2, V3, V1 and VP are offered. V2's folder without an id is
// dropped, leaving two folders.
json::Value vaultsJson() {
    return json::Value::parse(R"([
        {"id": "V1", "name": "beta", "canAdd": true},
        {"id": "V2", "name": "Alpha", "canAdd": true,
         "folders": [{"id": "F1", "name": "Banks", "path": "Money/Banks"}, {"name": "no id"}, {"id": "F2", "name": "Plain"}]},
        {"id": "V3", "name": "alpha", "canAdd": true, "isHighSecurity": true},
        {"id": "V4", "name": "Read only", "canAdd": false},
        {"id": "V5", "name": "No flag"},
        {"name": "No id", "canAdd": true},
        {"id": "", "name": "Empty id", "canAdd": true},
        {"id": "VP", "name": "Mine", "isPrivate": true, "canAdd": true}
    ])");
}

// Passing std::nullopt or an empty string as id exercises the paths for a space with no usable id.
SpaceEntry space(std::optional<std::string> id, SpaceKind kind = SpaceKind::cloud) {
    SpaceEntry entry;
    entry.space.id = std::move(id);
    entry.space.name = "Acme";
    entry.space.userId = "u1";
    entry.space.vaults = json::read<std::vector<AutofillVault>>(vaultsJson());
    entry.kind = kind;
    return entry;
}

std::vector<std::string> vaultIds(const NewEntryModel& model) {
    std::vector<std::string> out;
    for (const auto& v : model.vaults)
        out.push_back(v.id);
    return out;
}

class NewEntryForm : public ::testing::Test {
protected:
    void SetUp() override {
        // W1 can save with its published token; Z1 too but has no server address; W2 has no credential.
        env.reseed(test::ProjectionBuilder()
                       .session({{"id", "W1"}, {"accessToken", "token"}, {"apiBase", "https://127.0.0.1:9/"}})
                       .session({{"id", "Z1"}, {"kind", "zorvex"}, {"accessToken", "token"}})
                       .session({{"id", "W3"}, {"accessToken", ""}}));
        // An empty opener undoes any opener left installed by a previous test, such as the
        // remembered-vault test.
        platform::UserDefaults::setOpener({});
    }

    std::shared_ptr<NewEntryModel> form(SpaceEntry entry, std::optional<std::string> identifier = "www.example.com",
                                        std::optional<NewEntryPrefill> prefill = std::nullopt) {
        // The fill callback records only the user name, so tests can see a fill happened without
        // the secret being kept.
        return std::make_shared<NewEntryModel>(
            std::make_shared<AutofillSource>(), std::move(identifier), std::move(entry),
            [this](const std::string& user, const SecretString&) { filled.push_back(user); },
            [this](const SavedEntry& savedEntry) { saved.push_back(savedEntry); }, std::move(prefill));
    }

    test::ManualQueues queues;
    test::TraceLines trace;
    std::vector<std::string> filled;
    std::vector<SavedEntry> saved;
};

TEST_F(NewEntryForm, StartProposesTheNameAndListsTheVaultsThatTakeNewEntries) {
    const auto model = form(space("W1"));
    model->start();
    EXPECT_EQ(model->url, "www.example.com");
    EXPECT_EQ(model->name, "Example");
    // Sorted by lower-cased name, file order kept between Alpha and alpha; high security does not matter here.
    EXPECT_EQ(vaultIds(*model), (std::vector<std::string>{"V2", "V3", "V1", "VP"}));
    // The private vault is shown as "User vault" rather than its stored name "Mine".
    EXPECT_EQ(model->vaults[3].displayName(), "User vault");
    EXPECT_EQ(model->vaults[0].displayName(), "Alpha");
    EXPECT_EQ(model->selectedVaultId(), "VP"); // the private vault, although it is last
    EXPECT_TRUE(model->folders.empty());
    // Right after start the session check is still queued, so saving stays disabled until the main
    // queue runs it.
    EXPECT_TRUE(model->isCheckingSession);
    EXPECT_FALSE(model->canSave());
    queues.main->runUntilIdle();
    EXPECT_FALSE(model->isCheckingSession);
    EXPECT_FALSE(model->sessionError);
    EXPECT_TRUE(model->canSave());

    const std::string before = model->name;
    model->name = "edited";
    // A second start leaves the user's edit alone, showing that start's setup runs only once.
    model->start(); // once per model
    EXPECT_EQ(model->name, "edited");
    EXPECT_NE(before, "edited");
}

TEST_F(NewEntryForm, NamesFromTheSite) {
    const struct {
        std::optional<std::string> identifier;
        const char* url;
        const char* name;
    } cases[] = {
        {std::nullopt, "", "Unknown Website"},
        {"www.example.com", "www.example.com", "Example"},
        {"accounts.example.co.uk", "accounts.example.co.uk", "Co"},
        {"MAIL.Example.ORG", "MAIL.Example.ORG", "Example"},
        {"bad host", "bad host", "Unknown Website"},
    };
    for (const auto& c : cases) {
        const auto model = form(space("W1"), c.identifier);
        model->start();
        EXPECT_EQ(model->url, c.url);
        EXPECT_EQ(model->name, c.name);
    }
}

TEST_F(NewEntryForm, APrefillKeepsTheProposedNameWhenItHasNoneButTurnsImmediateFillingOff) {
    // Both an absent and an empty prefill name keep the proposed "Example", while the user name
    // and password are still copied in.
    for (const auto& prefillName : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        const auto model =
            form(space("W1"), "www.example.com", NewEntryPrefill{prefillName, "ann", SecretString("pw")});
        model->start();
        EXPECT_EQ(model->name, "Example");
        EXPECT_EQ(model->username, "ann");
        EXPECT_TRUE(model->password == SecretString("pw"));
        EXPECT_FALSE(model->fillImmediately);
        EXPECT_TRUE(model->isValid());
    }
    const auto named = form(space("W1"), "www.example.com", NewEntryPrefill{"Given", "", SecretString()});
    named->start();
    EXPECT_EQ(named->name, "Given");
    // A given name is taken, but an empty password keeps the form invalid.
    EXPECT_FALSE(named->isValid()); // no password
}

TEST_F(NewEntryForm, ChoosingAVaultShowsItsFoldersAndClearsTheFolderChoice) {
    const auto model = form(space("W1"));
    model->start();
    int changes = 0;
    // The connection is held in a local so the counting slot stays attached for the rest of the
    // test.
    const auto connection = model->changed.connect([&] { ++changes; });
    model->setSelectedVaultId("V2");
    ASSERT_EQ(model->folders.size(), 2u);
    EXPECT_EQ(model->folders[0].label(), "Money/Banks");
    EXPECT_EQ(model->folders[1].label(), "Plain");
    EXPECT_EQ(changes, 1);
    model->selectedFolderId = "F1";
    // Selecting the already selected vault emits no change and keeps the folder choice; switching
    // to V1 clears both the folder choice and the folder list.
    model->setSelectedVaultId("V2"); // the same vault: nothing changes
    EXPECT_EQ(model->selectedFolderId, "F1");
    EXPECT_EQ(changes, 1);
    model->setSelectedVaultId("V1");
    EXPECT_EQ(model->selectedFolderId, "");
    EXPECT_TRUE(model->folders.empty());
    // V4 cannot take new entries, so selecting it shows no folders.
    model->setSelectedVaultId("V4"); // not offered
    EXPECT_TRUE(model->folders.empty());
}

TEST_F(NewEntryForm, TheRememberedVaultIsPreselectedWhileItIsOffered) {
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    int opened = 0;
    // The opener is how the model reaches the remembered vault; the test checks the suite it asks
    // for and counts how often it opens.
    platform::UserDefaults::setOpener([&](std::string_view suite) -> std::shared_ptr<platform::UserDefaults> {
        EXPECT_EQ(suite, "group.com.velloran.passwordmanager");
        ++opened;
        return defaults;
    });
    // The remembered vault is stored under "lastUsedAutofillVault_" followed by the space id.
    defaults->values["lastUsedAutofillVault_W1"] = "V1";
    auto model = form(space("W1"));
    model->start();
    EXPECT_EQ(model->selectedVaultId(), "V1");

    defaults->values["lastUsedAutofillVault_W1"] = "V4"; // no longer offered
    model = form(space("W1"));
    model->start();
    // Because remembered V4 is not offered, selection falls back to the private vault VP.
    EXPECT_EQ(model->selectedVaultId(), "VP");

    SpaceEntry noPrivate = space("W1");
    // pop_back drops VP, the last vault in the JSON, so the fallback becomes V2, the first in
    // sorted order.
    noPrivate.space.vaults->pop_back();
    model = form(noPrivate);
    model->start();
    EXPECT_EQ(model->selectedVaultId(), "V2"); // the first vault

    opened = 0;
    model = form(space(""));
    model->start();
    EXPECT_EQ(opened, 0); // an empty space id reads nothing
    platform::UserDefaults::setOpener({});
}

TEST_F(NewEntryForm, TheSessionCheckRefusesWorkspacesThatCannotSave) {
    for (const auto& id :
         {std::optional<std::string>{"W2"}, std::optional<std::string>{"W3"}, std::optional<std::string>{}}) {
        const auto model = form(space(id));
        model->start();
        queues.main->runUntilIdle();
        EXPECT_FALSE(model->isCheckingSession);
        EXPECT_EQ(model->sessionError, test::sessionExpiredText);
        EXPECT_FALSE(model->canSave());
    }
}

TEST_F(NewEntryForm, SavesThatFailShowAnAlertAndKeepTheForm) {
    SpaceEntry empty = space("W1");
    // With no vaults nothing is selected, so save alerts at once without starting any work.
    empty.space.vaults = std::vector<AutofillVault>{};
    auto model = form(empty);
    model->start();
    model->save();
    EXPECT_TRUE(model->showingAlert);
    EXPECT_EQ(model->alertTitle, "No vault selected");
    EXPECT_EQ(model->alertMessage, "Please choose a destination vault before saving.");

    model = form(space("W2")); // no credential
    model->start();
    model->save();
    EXPECT_EQ(model->alertTitle, "Unable to save entry");
    EXPECT_EQ(model->alertMessage, test::sessionExpiredText);
    EXPECT_FALSE(model->isSaving);

    // Z1 has a token but no server address, so the save starts (isSaving is true) and the writer's
    // refusal arrives only after the queues settle.
    model = form(space("Z1", SpaceKind::zorvex)); // the writer refuses: no server address
    model->start();
    model->name = "Entry";
    model->password = SecretString("typed-secret");
    model->save();
    EXPECT_TRUE(model->isSaving);
    queues.settle();
    EXPECT_FALSE(model->isSaving);
    EXPECT_EQ(model->alertTitle, "Unable to save entry");
    EXPECT_EQ(model->alertMessage,
              "This workspace has no server address available. Open Velloran Password Manager, then retry.");
    // A failed save keeps the typed name and calls neither callback.
    EXPECT_EQ(model->name, "Entry");
    EXPECT_TRUE(filled.empty());
    EXPECT_TRUE(saved.empty());
    // The typed password must never reach the trace output.
    trace.expectNoneContains("typed-secret");
}

TEST_F(NewEntryForm, AReplyForAClosedFormIsDropped) {
    auto model = form(space("Z1", SpaceKind::zorvex));
    model->start();
    model->save();
    std::weak_ptr<NewEntryModel> weak = model;
    // The only strong reference is dropped while the save is in flight. After settling, the weak
    // pointer has expired and nothing was filled, so the pending reply neither kept the model
    // alive nor acted on it.
    model.reset();
    queues.settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(filled.empty());
}

} // namespace
