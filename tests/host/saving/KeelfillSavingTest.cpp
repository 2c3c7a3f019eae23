// A new login saved through keelfill's window, as a user does it: "Add entry", a workspace, the form's fields,
// "Save & fill". The workspace server is a real HTTPS server on 127.0.0.1 whose self-signed certificate the
// container's trust list names. The entry arrives in the workspace's form, the local vault file gets its record,
// and the login fills at once and in a later request.

#include <QByteArray>
#include <QImage>
#include <chrono>
#include <csignal>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <openssl/sha.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillKeyStore.h"
#include "tests/host/saving/SavingFixture.h"

namespace keelfill {
namespace {

using keel::test::ProcessResult;
using test::certificates;
using test::Certificates;
using test::Received;
using test::WorkspaceServer;

using keelfill::test::env;
using test::KeelfillSaving;
using test::workspaceKey;

// An identifier in the canonical upper-case UUID form: 8-4-4-4-12 hexadecimal digits.
bool isUpperUuid(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

TEST_F(KeelfillSaving, ANewCloudLoginIsSealedForTheWorkspaceFilledAtOnceAndFillsAgainLater) {
    server.setRules(json::Value::array(
        {json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 201}}}));
    const auto result =
        run({"--click", "Add entry", "--workspace", "Acme", "--type", "Username=new-user", "--type",
             "Password=SECRET-typed", "--click", "Save", "passwords", "https://www.new-site.test/join"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(outcome(result),
              (json::Value{{"outcome", "password"}, {"user", "new-user"}, {"password", "SECRET-typed"}}));

    // The entry as the cloud workspace takes it: a PUT to the entry's own address, the connection sealed with the
    // workspace key, the password sealed again inside it with the entry's password key.
    const auto request = saved();
    EXPECT_EQ(request.method, "PUT");
    const std::string id = request.path.substr(std::string("/api/vaults/V1/entries/").size());
    EXPECT_TRUE(isUpperUuid(id)) << request.path;
    EXPECT_EQ(request.header("authorization"), "Bearer SECRET-ACCESS");
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(workspaceKey.data(), workspaceKey.size(), digest);
    EXPECT_EQ(request.header("corvel-hash"), base64::encode(std::span(digest + 27, 5)));
    const auto body = request.json();
    EXPECT_EQ(body["id"], id);
    EXPECT_EQ(body["metadata"]["name"], "New-site");
    EXPECT_EQ(body["metadata"]["connectionType"], 5);
    const auto connection = json::parse(std::string(open(body["data"].get<std::string>(), workspaceKey).view()));
    ASSERT_TRUE(connection);
    EXPECT_EQ((*connection)["ID"], id);
    EXPECT_EQ((*connection)["Name"], "New-site");
    EXPECT_EQ((*connection)["WebBrowserUrl"], "www.new-site.test");
    EXPECT_EQ((*connection)["Web"]["UserName"], "new-user");
    const auto envelope = json::parse((*connection)["Web"]["SafePassword"].get<std::string>());
    ASSERT_TRUE(envelope);
    const auto passwordKey = base64::decode(body["metadata"]["passwordKey"].get<std::string>());
    ASSERT_TRUE(passwordKey && passwordKey->size() == 32);
    EXPECT_SECRET_EQ(open((*envelope)["Data"].get<std::string>(), *passwordKey), SecretString("SECRET-typed"));
    // The self-signed server was accepted through the trust list, and no trace line holds a secret.
    EXPECT_NE(trace().find("tls: certificate trusted in the app for 127.0.0.1:" + std::to_string(server.port())),
              std::string::npos);
    EXPECT_NE(trace().find("save: saved, fillImmediately=true"), std::string::npos);
    EXPECT_EQ(trace().find("SECRET"), std::string::npos);

    // The local vault file holds the new login, so a later request fills it before the next sync.
    const auto later = run({"fill", "www.new-site.test"}); // a fill without interface needs no time limit
    EXPECT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(outcome(later),
              (json::Value{{"outcome", "password"}, {"user", "new-user"}, {"password", "SECRET-typed"}}));
}

TEST_F(KeelfillSaving, ANewServerLoginSavedWithoutFillingIsListedAndPickedAtOnce) {
    server.answer("POST", "/z/vaults/ZV/entries", 200);
    const auto result = run({"--timeout",   "60",
                             "--click",     "Add entry",
                             "--workspace", "Home",
                             "--type",      "Name=Team wiki",
                             "--type",      "Username=new-user",
                             "--type",      "Password=SECRET-typed",
                             "--click",     "Autofill immediately",
                             "--click",     "Save & fill",
                             "--select",    "Team wiki",
                             "passwords",   "wiki.home.test"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(outcome(result),
              (json::Value{{"outcome", "password"}, {"user", "new-user"}, {"password", "SECRET-typed"}}));
    EXPECT_NE(trace().find("save: saved, fillImmediately=false"), std::string::npos);

    // The entry as a server workspace takes it: its connection as JSON text, posted to the vault's entries.
    const auto request = saved();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/z/vaults/ZV/entries");
    const auto body = request.json();
    const auto connection = json::parse(body["data"].get<std::string>());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(isUpperUuid(body["id"].get<std::string>()));
    EXPECT_EQ((*connection)["ID"], body["id"]);
    EXPECT_EQ((*connection)["Name"], "Team wiki");
    EXPECT_EQ((*connection)["RepositoryId"], "ZV");
    EXPECT_EQ((*connection)["CreatedBy"], "bob");
    EXPECT_EQ((*connection)["WebBrowserUrl"], "wiki.home.test");
    EXPECT_EQ((*connection)["Web"]["UserName"], "new-user");
    EXPECT_TRUE((*connection)["Web"]["Password"] == "SECRET-typed") << "the password sent is not the one typed";
}

// Saves into one vault from several processes at once each keep their local record: the server answers all of them
// at the same moment, so that their appends to the vault file meet.
TEST_F(KeelfillSaving, SavesFromSeveralProcessesAtOnceEachKeepTheirLocalRecord) {
    constexpr int processes = 6;
    server.setRules(json::Value::array(
        {json::Value{{"method", "POST"}, {"path", "/z/vaults/ZV/entries"}, {"status", 201}, {"waitFor", processes}}}));
    std::vector<ProcessResult> results(processes);
    std::vector<std::thread> threads;
    for (int i = 0; i < processes; ++i)
        threads.emplace_back([&, i] {
            results[i] = run({"--timeout", "60", "--click", "Add entry", "--workspace", "Home", "--type",
                              "Name=Entry " + std::to_string(i), "--type", "Password=SECRET-" + std::to_string(i),
                              "--click", "Save", "passwords", "wiki.home.test"});
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result.exitCode, 0) << result.err;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(processes));
    const auto key = AutofillKeyStore::read();
    ASSERT_TRUE(key);
    const auto records = AutofillContainer::openRaw(env.root() / "zorvex-autofill" / "u2" / "ZV", *key);
    ASSERT_TRUE(records);
    std::set<std::string> kept;
    for (const auto& record : *records)
        kept.insert(record.value("entryId", ""));
    for (const auto& request : requests)
        EXPECT_TRUE(kept.contains(request.json()["id"].get<std::string>())) << "lost: " << request.json()["id"];
    EXPECT_EQ(records->size(), static_cast<std::size_t>(processes));
}

// With the keyboard on Cancel, on the back button or on the close button, Return presses that button and not the
// window's default one: the request ends as cancelled, with nothing sent to the workspace and no credential.
TEST_F(KeelfillSaving, ReturnOnAFocusedCancelOrCloseButtonCancelsInBothForms) {
    // Every save would be accepted, so that one pressed by mistake would end the request with a credential.
    server.setRules(json::Value::array({json::Value{{"pathPrefix", "/"}, {"status", 201}}}));
    const std::vector<std::string> newEntry{"--click", "Add entry", "--workspace",
                                            "Home",    "--type",    "Password=SECRET-typed"};
    const auto newPasskey = passkeyRegistration();
    const auto tabs = [](int count) {
        std::vector<std::string> presses;
        for (int i = 0; i < count; ++i)
            presses.insert(presses.end(), {"--press", "tab"});
        return presses;
    };
    const struct {
        const char* button;
        std::vector<std::string> before; // the actions that open the form from the picker
        int tabs;                        // from the field the keyboard is in to the button
        std::vector<std::string> after;  // the actions that end the request from the picker
        std::vector<std::string> request;
    } cases[] = {
        // From the password: the eye, Generate, the toggle, Cancel, Save & fill, the back button.
        {"Cancel", newEntry, 4, {"--press", "escape"}, {"passwords", "wiki.home.test"}},
        {"back", newEntry, 6, {"--press", "escape"}, {"passwords", "wiki.home.test"}},
        // From the name: Cancel, Save passkey, the close button.
        {"Cancel", {}, 1, {}, newPasskey},
        {"close", {}, 3, {}, newPasskey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " in " + c.request.front());
        std::vector<std::string> arguments{"--timeout", "30"};
        for (const auto& part :
             {c.before, tabs(c.tabs), std::vector<std::string>{"--press", "return"}, c.after, c.request})
            arguments.insert(arguments.end(), part.begin(), part.end());
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(outcome(result),
                  (json::Value{{"outcome", "cancelled"}, {"domain", "ASExtensionErrorDomain"}, {"code", 1}}));
        EXPECT_EQ(server.requests().size(), 0u);
        server.clearRequests();
    }
}

// Down moves the keyboard to the chooser's second workspace and Return picks it: the form that opens saves there.
TEST_F(KeelfillSaving, DownAndReturnPickAWorkspaceInTheChooser) {
    server.answer("POST", "/z/vaults/ZV/entries", 200);
    const auto result =
        run({"--timeout", "30", "--click", "Add entry", "--press", "down", "--press", "return", "--type",
             "Password=SECRET-typed", "--click", "Save & fill", "passwords", "wiki.home.test"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(outcome(result)["outcome"], "password");
    EXPECT_EQ(saved().path, "/z/vaults/ZV/entries");
}

// A refused save leaves the form as it was behind the alert; while the alert shows only it takes the user's
// actions, and once it is dismissed the form is there again.
TEST_F(KeelfillSaving, ARefusedSaveShowsItsAlertOverTheForm) {
    server.answer("POST", "/z/vaults/ZV/entries", 500);
    const auto picture = state / "refused.png";
    const auto result = run({"--screenshot", picture.string(), "--screenshot-each", "--click", "Add entry",
                             "--workspace", "Home", "--type", "Password=SECRET-typed", "--click", "Save", "--click",
                             "OK", "--click", "Cancel", "--press", "escape", "passwords", "wiki.home.test"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(outcome(result)["code"], 1);
    EXPECT_NE(trace().find("save: 500 refused"), std::string::npos);
    // One picture when the window showed and one after each of the seven actions.
    for (int n = 0; n <= 7; ++n)
        EXPECT_TRUE(keel::test::readFile(state / ("refused-" + std::to_string(n) + ".png")).starts_with("\x89PNG"))
            << n;
}

// The form shows the password in clear once the user asks for it; the picture of that screen does only with
// --reveal: two passwords of one length give the same picture.
TEST_F(KeelfillSaving, PicturesShowAPasswordInClearOnlyWhenAskedTo) {
    const auto pictureOf = [&](const std::string& password, bool reveal) {
        const auto file = state / "form.png";
        const auto result = run(
            std::vector<std::string>{"--timeout", "60", "--screenshot", file.string(), "--screenshot-each", "--click",
                                     "Add entry", "--workspace", "Home", "--type", "Password=" + password, "--click",
                                     "Show", "--click", "Cancel", "--press", "escape", "passwords", "wiki.home.test"},
            reveal);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        return keel::test::readFile(state / "form-4.png"); // after "Show"
    };
    EXPECT_TRUE(pictureOf("SECRET-one", false) == pictureOf("SECRET-two", false));
    EXPECT_FALSE(pictureOf("SECRET-one", true) == pictureOf("SECRET-two", true));
}

// The picture taken after the action that ends the request hides the password too, though the form shows it in
// clear at that moment, whether it is the only picture or the last of one per step.
TEST_F(KeelfillSaving, TheLastPictureAfterSavingHidesAShownPassword) {
    server.setRules(json::Value::array(
        {json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 201}}}));
    const auto lastPicture = [&](const std::string& password, bool each, bool reveal) {
        const auto file = state / "saved.png";
        std::vector<std::string> arguments{"--timeout", "60", "--screenshot", file.string()};
        if (each)
            arguments.push_back("--screenshot-each");
        for (const char* argument : {"--click", "Add entry", "--workspace", "Acme", "--type"})
            arguments.push_back(argument);
        arguments.push_back("Password=" + password);
        for (const char* argument :
             {"--click", "Show", "--click", "Save & fill", "passwords", "https://www.new-site.test/join"})
            arguments.push_back(argument);
        const auto result = run(arguments, reveal);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(outcome(result)["outcome"], "password");
        // With one picture per step, the last is the one after the fifth action, "Save & fill".
        const auto png = keel::test::readFile(each ? state / "saved-5.png" : file);
        QImage picture;
        EXPECT_TRUE(picture.loadFromData(QByteArray::fromStdString(png), "PNG")) << each;
        // The save button's progress indicator turns while the save runs: the pictures are compared above the
        // footer, where the fields are.
        return picture.copy(0, 0, picture.width(), picture.height() - 56);
    };
    for (const bool each : {false, true}) {
        const auto first = lastPicture("SECRET-one", each, false);
        EXPECT_FALSE(first.isNull());
        EXPECT_TRUE(first == lastPicture("SECRET-two", each, false)) << "--screenshot-each: " << each;
    }
    EXPECT_FALSE(lastPicture("SECRET-one", false, true) == lastPicture("SECRET-two", false, true));
}

// A save that meets keelfill-seed part way through replacing the projection (the global folder exchanged for the new
// one, the cloud tree not yet) waits for it: the save's record does not go into the tree that the run is about to
// replace, and the saved login goes into the projection that stands afterwards.
TEST_F(KeelfillSaving, ASaveThatMeetsTheSeedReplacingTheProjectionWaitsForIt) {
    server.setRules(json::Value::array(
        {json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 201}}}));
    env.reseed(seededProjection("old-pw"));
    const auto input = state / "seed.json";
    keel::test::writeFile(input, *json::dump(seededProjection("new-pw")));
    keel::test::BackgroundProcess seeding(env.seedCommand(input.string()),
                                          {"KEELFILL_SEED_PAUSE_AT=placed global-autofill"});
    ASSERT_TRUE(seeding.waitUntilStopped()) << seeding.finish().err;
    const auto vaultFile = env.root() / "business-autofill" / "u1" / "V1";
    const auto earlierVault = keel::test::readFile(vaultFile);

    ProcessResult saved;
    std::thread saving([&] { saved = saveIntoAcme(); });
    // Once the server has the entry, the save goes on to its local record while the run is stopped. It must not write
    // it now: the record would go into the earlier cloud tree, which the run is about to replace. A little while is
    // left for it to do so, or to wait as it should.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.requests().empty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (keel::test::readFile(vaultFile) == earlierVault && std::chrono::steady_clock::now() < grace)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(keel::test::readFile(vaultFile) == earlierVault) << "the save did not wait for the run";
    seeding.resume();
    saving.join();
    const auto seeded = seeding.finish();
    EXPECT_EQ(seeded.exitCode, 0) << seeded.err;
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(fill("mail.example.com"), "new-pw");
    EXPECT_EQ(fill("git.home.test"), "new-pw");
    EXPECT_EQ(fill("www.new-site.test"), "SECRET-typed");
}

// A seed run killed at any step, then a save into the workspace, then the next run: it finishes or undoes what the
// killed run left, whatever the save made meanwhile (the cloud tree again, after the killed run had moved it aside),
// says what it did, and its seeded logins fill.
TEST_F(KeelfillSaving, AfterASeedRunKilledAtAnyStepAndASaveTheNextRunSucceeds) {
    server.setRules(json::Value::array(
        {json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 201}}}));
    const auto seedRun = [&](const std::string& stopAt) {
        return env.seedText(*json::dump(seededProjection("new-pw")), {"KEELFILL_SEED_STOP_AT=" + stopAt});
    };
    // Each folder of the root is complete at every step, the workspace files with it: the save always has its
    // workspace to save into.
    for (const char* step : {"staged", "key", "marked", "placed global-autofill", "placed business-autofill",
                             "placed zorvex-autofill", "placed"}) {
        env.reseed(seededProjection("old-pw"));
        const auto killed = seedRun(step);
        EXPECT_EQ(killed.exitCode, -SIGKILL) << step << ": " << killed.err;
        const auto saved = saveIntoAcme();
        EXPECT_EQ(saved.exitCode, 0) << step << ": " << saved.err;

        const auto next = seedRun("");
        ASSERT_EQ(next.exitCode, 0) << "killed at " << step << ": " << next.err;
        EXPECT_NE(next.err.find("an interrupted run had"), std::string::npos) << step << ": " << next.err;
        EXPECT_EQ(fill("mail.example.com"), "new-pw") << "killed at " << step;
        EXPECT_EQ(fill("git.home.test"), "new-pw") << "killed at " << step;
        for (const auto& left : std::filesystem::directory_iterator(env.root()))
            EXPECT_FALSE(left.path().filename().string().starts_with(".keelfill-seed-"))
                << "killed at " << step << ", left behind: " << left.path();
    }
}

} // namespace
} // namespace keelfill
