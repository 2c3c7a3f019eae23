#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillKeyStore.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/FileStamp.h"
#include "autofill/store/TrustedCertificates.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ProjectionBuilder.h"

using namespace keelfill;
using keelfill::test::projection;
using keelfill::test::testKey;

namespace {

using keelfill::test::env;

const std::string pwKey = test::loginKey;
const std::string sensitiveKey = base64::encode(Bytes(32, 0x62));

// A projection as the containing application writes it: two cloud vault files and a zorvex one, passkeys in both
// kinds of tree, the workspace files and the gate.
json::Value description() {
    std::string text = R"json({
      "gate": 1,
      "spaces": {"business": [{"id": "W1", "name": "Acme", "vaults": [{"id": "V1", "name": "Personal", "canAdd": true}]}],
                 "zorvex": [{"id": "Z1", "name": "Home"}]},
      "credentials": {"workspaces": [{"id": "W1", "apiBase": "https://api.acme.example/"}]},
      "trustedCertificates": {"certificates": [{"host": "home.example", "port": 443, "fingerprint": "AB", "expiresAt": 1}]},
      "vaults": [
        {"tree": "business-autofill", "userId": "user@acme", "vaultId": "V1", "entries": [
          {"id": "c1", "name": "Mail", "url": "mail.example.com", "corvel": "Acme (Personal)", "type": 1,
           "passwordKey": "PWKEY", "sensitiveKey": "SENSKEY",
           "data": {"username": "alice", "password": {"seal": "alice-pw", "type": 1}}},
          {"id": "c2", "name": "Card", "corvel": "Acme (Personal)", "sensitiveKey": "SENSKEY",
           "data": {"number": "4111111111111111", "cvc": {"seal": "123", "type": 0}}},
          {"id": "c3", "name": "Nothing", "data": {"username": "x"}},
          {"id": "c4", "name": "Server", "url": "srv.example.com", "passwordKey": "PWKEY",
           "data": {"username": "sam", "resolvePassword": "R-4", "password": {"seal": "held", "type": 1}}}
        ]},
        {"tree": "business-autofill", "userId": "user@acme", "vaultId": "V/2", "entries": [
          {"id": "c5", "name": "Bank", "data": "{\"accountNumberController\":\"99887\",\"pin\":\"0000\",\"isDecrypted\":\"true\"}"}
        ]},
        {"tree": "zorvex-autofill", "userId": "u2", "vaultId": "ZV", "entries": [
          {"entryId": "z1", "vaultId": "ZV", "name": "Git", "url": "git.home.example", "zorvex": "Home (Main)",
           "data": {"username": "bob", "password": "bob-pw", "isDecrypted": "true",
                    "key": "JBSWY3DP", "size": "6", "counter": "30", "algo": "SHA1", "account": "bob", "app": "Git"}}
        ]},
        {"tree": "business-autofill-passkeys", "userId": "user@acme", "vaultId": "V1", "entries": [
          {"id": "p1", "name": "Example", "username": "alice", "passkeyID": "0f8fad5b-d9cb-469f-a165-70867728950e",
           "userHandle": "dXNlcg", "url": "example.com", "passwordKey": "PWKEY",
           "privateKey": {"seal": "private-key-text", "type": 1},
           "data": {"Credentials": {"PasskeyRpID": "example.com"}}}
        ]},
        {"tree": "zorvex-autofill-passkeys", "userId": "u2", "vaultId": "ZV", "entries": [
          {"entryId": "zp", "vaultId": "ZV", "name": "Home", "username": "bob", "passkeyID": "AQID",
           "userHandle": "Ym9i", "privateKey": "plain-key", "url": "home.example"}
        ]}
      ]
    })json";
    for (const auto& [placeholder, value] : {std::pair{std::string("PWKEY"), pwKey}, {"SENSKEY", sensitiveKey}})
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
            text.replace(at, placeholder.size(), value);
    return json::Value::parse(text);
}

void seed(const json::Value& input = description()) {
    env.reseed(input);
}

} // namespace

TEST(AutofillSource, ReadsWhatTheSeedWroteRecordForRecord) {
    seed();
    AutofillSource source; // the key comes from the keychain, where the seed put it
    EXPECT_FALSE(source.unavailable());
    ASSERT_TRUE(source.containerKey());

    const auto& records = source.records();
    ASSERT_EQ(records.size(), 5u);
    // Files of a tree come in no fixed order; entries keep theirs, and the cloud tree comes first.
    std::vector<const AutofillRecord*> byId(5);
    for (const auto& r : records) {
        const std::string ids[] = {"c1", "c2", "c4", "c5", "z1"};
        for (int i = 0; i < 5; ++i)
            if (r.entryId == ids[i])
                byId[i] = &r;
    }
    for (const auto* r : byId)
        ASSERT_NE(r, nullptr);
    EXPECT_EQ(records.back().entryId, "z1");

    const auto& mail = *byId[0];
    EXPECT_EQ(mail.vaultId, "V1");
    EXPECT_EQ(mail.username, "alice");
    EXPECT_SECRET_EQ(test::secretText(mail.password), "alice-pw");
    EXPECT_EQ(mail.host, "mail.example.com");
    EXPECT_EQ(mail.workspace, "Acme");
    EXPECT_EQ(mail.vault, "Personal");
    EXPECT_EQ(mail.type, 1);
    EXPECT_EQ(mail.description, "alice - Acme (Personal)");

    EXPECT_SECRET_EQ(test::secretText(byId[1]->password), "123"); // the cvc, sealed with the sensitive key
    EXPECT_EQ(byId[1]->detail, "Card - Ending by 1111");

    EXPECT_TRUE(byId[2]->requiresServer);
    EXPECT_EQ(byId[2]->resolveEntryId, "R-4");
    EXPECT_FALSE(byId[2]->password);
    ASSERT_TRUE(byId[2]->sealedPassword);

    EXPECT_EQ(byId[3]->vaultId, "V_2"); // the file name: the sanitised vault id
    EXPECT_SECRET_EQ(test::secretText(byId[3]->password), "0000");
    EXPECT_EQ(byId[3]->detail, "Bank - Ending by 87");

    const auto& git = *byId[4];
    EXPECT_TRUE(git.isZorvex);
    EXPECT_EQ(git.vaultId, "ZV");
    EXPECT_SECRET_EQ(test::secretText(git.password), "bob-pw");
    EXPECT_SECRET_EQ(test::secretText(git.totpUri),
                     "otpauth://totp/Git:bob?secret=JBSWY3DP&algorithm=SHA1&digits=6&period=30&issuer=Git");

    const auto passkeys = source.passkeys();
    ASSERT_EQ(passkeys.size(), 2u);
    EXPECT_EQ(passkeys[0].entryId, "p1");
    EXPECT_EQ(passkeys[0].relyingParty, "example.com");
    EXPECT_SECRET_EQ(test::secretText(EntryCryptor::open(passkeys[0].privateKey.view(), passkeys[0].keys)),
                     "private-key-text");
    EXPECT_SECRET_EQ(passkeys[1].privateKey.view(), "plain-key");
    EXPECT_TRUE(passkeys[1].isDecrypted);

    const auto spaces = source.spaces();
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(spaces[0].id(), "cloud|W1");
    EXPECT_EQ(spaces[1].id(), "zorvex|Z1");
    EXPECT_TRUE(spaces[0].space.vaults->at(0).takesPasskeys());
    EXPECT_TRUE(source.canCreateEntries());
    EXPECT_EQ(source.gate(), AutofillGate::biometric);
    const auto trusted = AutofillContainer::open<TrustedCertificates>(
        env.root() / "global-autofill" / "trusted-certificates.wksp", *source.containerKey());
    ASSERT_TRUE(trusted && trusted->certificates);
    EXPECT_EQ(trusted->certificates->at(0).port, 443);

    EXPECT_EQ(test::fileMode(env.root() / "business-autofill" / "user_acme" / "V1"), 0600u);
    EXPECT_EQ(test::fileMode(env.root() / "business-autofill" / "user_acme"), 0700u);
}

// What the self-wiping containers gave back while a test watched: each block's size, and whether it held only zeros.
std::mutex releasedMutex;
std::vector<std::pair<std::size_t, bool>> released;
void recordingRelease(void* block, std::size_t size) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(block);
    {
        std::lock_guard lock(releasedMutex);
        released.emplace_back(size, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }));
    }
    platform::releaseToHeap(block, size);
}

TEST(AutofillSource, TheKeysOfTheEntriesReadGoBackToTheHeapAsZeros) {
    const std::string plainKey(64, 'k');
    json::Value input = json::Value::parse(R"json({"vaults": [
        {"tree": "business-autofill-passkeys", "userId": "u1", "vaultId": "V1", "entries": [
          {"id": "p1", "name": "Example", "username": "alice", "passkeyID": "AQID", "userHandle": "dXNlcg",
           "privateKey": {"seal": "private-key-text", "type": 1}}]},
        {"tree": "zorvex-autofill-passkeys", "userId": "u2", "vaultId": "ZV", "entries": [
          {"entryId": "zp", "vaultId": "ZV", "name": "Home", "username": "bob", "passkeyID": "AQID",
           "userHandle": "Ym9i"}]}]})json");
    input["vaults"][0]["entries"][0]["passwordKey"] = pwKey;
    input["vaults"][1]["entries"][0]["privateKey"] = plainKey;
    seed(input);
    AutofillSource source;
    released.clear();
    platform::releaseWiped = recordingRelease;
    const auto passkeys = source.passkeys();
    platform::releaseWiped = platform::releaseToHeap;
    ASSERT_EQ(passkeys.size(), 2u);
    EXPECT_SECRET_EQ(passkeys[1].privateKey.view(), plainKey);

    // The records keep copies; the entries read from the files, dropped before passkeys() returns, held the field
    // key and the plain private key in blocks that were wiped before they went back.
    const auto releasedOfSize = [](std::size_t text) {
        return std::count_if(released.begin(), released.end(), [&](const auto& r) { return r.first == text + 1; });
    };
    EXPECT_GE(releasedOfSize(pwKey.size()), 1);
    EXPECT_GE(releasedOfSize(plainKey.size()), 1);
    for (const auto& [size, zeros] : released)
        EXPECT_TRUE(zeros) << "a block of " << size << " bytes went back holding more than zeros";
}

TEST(AutofillSource, TheSameFilesWithAnotherKeyReadAsEmpty) {
    seed();
    env.storeKey(testKey(0x77));
    AutofillSource source;
    EXPECT_FALSE(source.unavailable()); // set up, just not readable with this key
    EXPECT_TRUE(source.records().empty());
    EXPECT_TRUE(source.passkeys().empty());
    EXPECT_TRUE(source.spaces().empty());
    EXPECT_FALSE(source.canCreateEntries());
    EXPECT_EQ(source.gate(), AutofillGate::biometric); // the gate file is not sealed
}

TEST(AutofillSource, NoKeyMeansNotSetUpAndNothingCached) {
    seed();
    AutofillSource source(std::nullopt);
    EXPECT_EQ(source.unavailable(), AutofillSource::Unavailable::notSetUp);
    EXPECT_TRUE(source.records().empty());
    EXPECT_FALSE(source.containerKey());
    EXPECT_TRUE(source.spaces().empty());
    EXPECT_TRUE(source.passkeys().empty());
    EXPECT_FALSE(source.canCreateEntries());
}

TEST(AutofillSource, RecordsAreCachedUntilInvalidated) {
    seed();
    AutofillSource source;
    EXPECT_EQ(source.records().size(), 5u);
    keelfill::test::writeSealed(*AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "user@acme", "V3"),
                                R"([{"id":"n1","name":"New","data":"{\"password\":\"pw\",\"isDecrypted\":\"true\"}"}])",
                                *source.containerKey());
    EXPECT_EQ(source.records().size(), 5u);
    EXPECT_FALSE(source.find("n1"));
    const RecordList before = source.snapshot();
    const RecordList ranked = source.all(std::nullopt);
    source.invalidate();
    EXPECT_EQ(source.records().size(), 6u);
    EXPECT_EQ(source.find("n1")->name, "New");
    EXPECT_EQ(source.all(std::nullopt).size(), 6u); // ranked over the new records
    // Lists handed out before keep the records they listed.
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(before[0].entryId, "c1");
    EXPECT_EQ(ranked.size(), 5u);
    EXPECT_EQ(ranked.front().name, "Bank");
}

TEST(AutofillSource, ARankingForAHostFollowsTheHostAskedForAndTheRecordsOfTheCache) {
    seed();
    AutofillSource source;
    const auto names = [&](const AutofillRequest& request) {
        std::vector<std::string> out;
        for (const auto& record : source.rank(request))
            out.push_back(record.name);
        return out;
    };
    const AutofillRequest mail{.host = "mail.example.com"};
    const AutofillRequest git{.host = "git.home.example"};
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(mail), (Names{"Mail", "Server"}));
    EXPECT_EQ(names(git), (Names{"Git"}));
    EXPECT_EQ(names(AutofillRequest{.host = "mail.example.com", .keyword = "bob"}), (Names{"Git"}));
    EXPECT_EQ(names(mail), (Names{"Mail", "Server"}));

    keelfill::test::writeSealed(
        *AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "user@acme", "V3"),
        R"([{"id":"n1","name":"New","url":"mail.example.com","data":"{\"password\":\"pw\",\"isDecrypted\":\"true\"}"}])",
        *source.containerKey());
    EXPECT_EQ(names(mail), (Names{"Mail", "Server"})); // the records cached still
    source.invalidate();
    EXPECT_EQ(names(mail), (Names{"Mail", "New", "Server"}));
}

TEST(AutofillSource, ManyFilesKeepTheirOrderAndTheirEntriesOrder) {
    // Enough files that they are read side by side: the records still come tree by tree, file by file in
    // enumeration order, entries in file order.
    json::Value input = json::Value::object();
    input["vaults"] = json::Value::array();
    for (int f = 0; f < 24; ++f) {
        const bool cloud = f % 3 != 0;
        json::Value entries = json::Value::array();
        for (int e = 0; e < 5; ++e) {
            const std::string id = "f" + std::to_string(f) + "e" + std::to_string(e);
            json::Value entry{{"name", id}, {"data", R"({"password":"x","isDecrypted":"true"})"}};
            entry[cloud ? "id" : "entryId"] = id;
            entries.push_back(entry);
        }
        input["vaults"].push_back({{"tree", cloud ? "business-autofill" : "zorvex-autofill"},
                                   {"userId", "u"},
                                   {"vaultId", "v" + std::to_string(f)},
                                   {"entries", entries}});
    }
    seed(input);
    std::vector<std::string> expected;
    for (const auto tree : {AutofillPaths::Tree::cloud, AutofillPaths::Tree::zorvex})
        for (const auto& file : AutofillPaths::vaultFiles(tree)) {
            const std::string f = file.filename().string().substr(1); // "v<n>"
            for (int e = 0; e < 5; ++e)
                expected.push_back("f" + f + "e" + std::to_string(e));
        }
    AutofillSource source;
    std::vector<std::string> ids;
    for (const auto& record : source.records())
        ids.push_back(record.entryId);
    EXPECT_EQ(ids, expected);
}

TEST(AutofillSource, PasskeyAndCredentialFilesAreReadAgainOnceTheyChange) {
    seed();
    AutofillSource source;
    const auto key = *source.containerKey();
    const auto zorvexFile = *AutofillPaths::vaultFile(AutofillPaths::Tree::zorvexPasskeys, "u2", "ZV");
    const auto credentials = *AutofillPaths::credentials();
    // Files left alone for a second are kept as read until they change.
    for (int i = 0; i < 40 && !(FileStamp::of(zorvexFile)->settled && FileStamp::of(credentials)->settled); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(FileStamp::of(zorvexFile)->settled);
    ASSERT_EQ(source.passkeys().size(), 2u);
    EXPECT_TRUE(source.canCreateEntries());

    // The same file written again with other content of the same length: the next call sees it, and so on when
    // it changes again at once.
    const auto passkey = [](const char* name) {
        return fmt::format(R"([{{"entryId":"zp","vaultId":"ZV","name":"{}","username":"bob","passkeyID":"AQID",)"
                           R"("userHandle":"Ym9i","privateKey":"plain-key","url":"home.example"}}])",
                           name);
    };
    keelfill::test::writeSealed(zorvexFile, passkey("Away"), key);
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& p : source.passkeys())
            out.push_back(p.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Example", "Away"}));
    keelfill::test::writeSealed(zorvexFile, passkey("Back"), key);
    EXPECT_EQ(names(), (std::vector<std::string>{"Example", "Back"}));
    // A file that goes is gone, one that comes is read.
    std::filesystem::remove(*AutofillPaths::vaultFile(AutofillPaths::Tree::cloudPasskeys, "user@acme", "V1"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Back"}));
    keelfill::test::writeSealed(*AutofillPaths::vaultFile(AutofillPaths::Tree::zorvexPasskeys, "u2", "ZW"),
                                passkey("New"), key);
    EXPECT_EQ(names().size(), 2u);

    // The credentials file emptied, then filled again.
    keelfill::test::writeSealed(credentials, R"({"workspaces":[]})", key);
    EXPECT_FALSE(source.canCreateEntries());
    keelfill::test::writeSealed(credentials, R"({"workspaces":[{}]})", key);
    EXPECT_TRUE(source.canCreateEntries());
    std::filesystem::remove(credentials);
    EXPECT_FALSE(source.canCreateEntries());
}

TEST(AutofillSource, UnreadableFilesAreSkippedAlone) {
    seed();
    // A file sealed with another key and a file with one entry of the wrong shape hide only themselves.
    keelfill::test::writeSealed(*AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "x", "foreign"),
                                R"([{"id":"f","data":"{\"password\":\"p\",\"isDecrypted\":\"true\"}"}])",
                                testKey(0x78));
    AutofillSource source;
    keelfill::test::writeSealed(
        *AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "x", "bad"),
        R"([{"id":"ok","data":"{\"password\":\"p\",\"isDecrypted\":\"true\"}"},{"id":"b","type":"1"}])",
        *source.containerKey());
    keel::test::writeFile(*AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "x", "garbage"), "not sealed");
    EXPECT_EQ(source.records().size(), 5u);
}

TEST(AutofillSource, LookUps) {
    json::Value input = description();
    // Two records share an entry id: the first wins.
    input["vaults"][2]["entries"].push_back(
        {{"entryId", "z1"}, {"name", "Second"}, {"data", R"({"password":"x","isDecrypted":"true"})"}});
    input["vaults"][2]["entries"].push_back(
        {{"entryId", "caf\u00e9"}, {"name", "Cafe"}, {"data", R"({"password":"x","isDecrypted":"true"})"}});
    input["vaults"].erase(3); // the passkeys of the cloud tree are not needed here
    seed(input);
    AutofillSource source;
    EXPECT_FALSE(source.find(""));
    EXPECT_FALSE(source.find(std::nullopt));
    EXPECT_EQ(source.find("z1")->name, "Git");
    EXPECT_FALSE(source.find("c3"));        // an entry without anything to fill is no record
    ASSERT_TRUE(source.find("cafe\u0301")); // canonically equivalent to the stored identifier
    EXPECT_EQ(source.find("cafe\u0301")->name, "Cafe");

    EXPECT_EQ(source.selectForSilentFill("mail.example.com")->entryId, "c1");
    EXPECT_FALSE(source.selectForSilentFill("srv.example.com")); // held by the server
    const auto ranked = source.rank(AutofillRequest{.host = "example.com"});
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].name, "Mail"); // 90, before Server's 90 by name
    EXPECT_EQ(ranked[1].name, "Server");
    const auto found = source.all("bob");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Git");
    EXPECT_EQ(source.all(std::nullopt).size(), 7u);
}

TEST(AutofillSource, GateAndWorkspaceFiles) {
    struct Case {
        json::Value gate;
        AutofillGate expected;
    } cases[] = {
        {"1\n", AutofillGate::biometric},        {"01", AutofillGate::biometric},
        {"+2", AutofillGate::appUnlockRequired}, {"-0", AutofillGate::none},
        {"3", AutofillGate::appUnlockRequired},  {"1.0", AutofillGate::appUnlockRequired},
        {" ", AutofillGate::appUnlockRequired},  {nullptr, AutofillGate::appUnlockRequired},
    };
    for (const auto& c : cases) {
        json::Value input = json::Value::object();
        if (!c.gate.is_null())
            input["gate"] = c.gate;
        seed(input);
        EXPECT_EQ(AutofillSource(testKey()).gate(), c.expected) << c.gate;
    }

    json::Value input = description();
    input["credentials"] = {{"workspaces", json::Value::array()}};
    input["spaces"] = {{"zorvex", {{{"id", "Z"}}}}, {"business", {{{"name", "no id"}}}}};
    seed(input);
    AutofillSource source;
    EXPECT_FALSE(source.canCreateEntries());
    const auto spaces = source.spaces();
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(spaces[0].id(), "cloud|");
    EXPECT_EQ(spaces[1].id(), "zorvex|Z");

    input.erase("credentials");
    input["spaces"] = {{"business", "not a list"}};
    seed(input);
    AutofillSource another;
    EXPECT_FALSE(another.canCreateEntries());
    EXPECT_TRUE(another.spaces().empty());
}

// The whole input is checked before anything is written, and the old projection is replaced only by a complete
// new one: a run that fails leaves the container as it found it, readable with the key it had.
TEST(KeelfillSeed, AFailedRunLeavesTheEarlierProjectionAsItWas) {
    seed();
    const auto before = [] {
        AutofillSource source;
        return std::tuple(source.records().size(), source.passkeys().size(), source.spaces().size(), source.gate());
    }();
    ASSERT_EQ(before, std::tuple(5u, 2u, 2u, AutofillGate::biometric));

    const auto lateFailure = [] {
        json::Value input = description();
        input["vaults"].push_back(
            {{"tree", "zorvex-autofill"}, {"entries", {{{"personalKey", "not base64!"}, {"k", {{"seal", "x"}}}}}}});
        return input;
    };
    const std::pair<const char*, json::Value> failures[] = {
        {"a field key that is not base64", lateFailure()},
        {"an unknown tree", json::Value::parse(R"({"gate":0,"vaults":[{"tree":"elsewhere"}]})")},
        {"a gate that is neither a number nor a text", json::Value::parse(R"({"gate":[1]})")},
        {"spaces that are not an object", json::Value::parse(R"({"spaces":[1]})")},
    };
    for (const auto& [what, input] : failures) {
        const auto result = env.seed(input);
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.err;
        EXPECT_FALSE(result.err.empty()) << what;
        AutofillSource source;
        EXPECT_EQ(std::tuple(source.records().size(), source.passkeys().size(), source.spaces().size(), source.gate()),
                  before)
            << what;
    }

    // A new key that cannot be stored leaves the earlier projection with the earlier key.
    const auto notAFolder = env.container.path() / "not-a-keychain";
    keel::test::writeFile(notAFolder, "");
    const auto noKeychain =
        keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string(), "--container",
                                env.container.path().string(), "--keychain", notAFolder.string(), "-"},
                               *json::dump(description()));
    EXPECT_EQ(noKeychain.exitCode, 1) << noKeychain.err;
    EXPECT_NE(noKeychain.err.find("cannot store the container key"), std::string::npos) << noKeychain.err;
    EXPECT_EQ(AutofillSource().records().size(), 5u);
    std::filesystem::remove(notAFolder);
    for (const auto& left : std::filesystem::directory_iterator(env.root()))
        EXPECT_FALSE(left.path().filename().string().starts_with(".")) << "left behind: " << left.path();

    // A folder given as the input is a mistake on the command line.
    const auto folder = keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string(), "--container",
                                                env.container.path().string(), "--keychain",
                                                env.keychainDir.path().string(), env.container.path().string()});
    EXPECT_EQ(folder.exitCode, 2) << folder.err;
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
    EXPECT_EQ(AutofillSource().records().size(), 5u);

    // A run that succeeds replaces the whole projection: trees the new input does not name are gone.
    seed(json::Value::parse(R"({"gate":0,"vaults":[{"tree":"zorvex-autofill","userId":"u","vaultId":"v"}]})"));
    AutofillSource after;
    EXPECT_TRUE(after.records().empty());
    EXPECT_TRUE(after.passkeys().empty());
    EXPECT_EQ(after.gate(), AutofillGate::none);
    EXPECT_FALSE(std::filesystem::exists(env.root() / "business-autofill"));
    EXPECT_TRUE(std::filesystem::exists(env.root() / "zorvex-autofill" / "u" / "v"));
}

TEST(KeelfillSeed, RefusesWhatItCannotWriteFaithfully) {
    struct Case {
        const char* input;
        const char* error;
    } cases[] = {
        {R"({"vaults":[{"tree":"Business-autofill","userId":"u","vaultId":"v"}]})", "tree"},
        {R"({"vaults":[{"tree":"business-autofill","entries":[{"data":{"password":{"seal":"pw"}}}]}]})",
         "no passwordKey"},
        {R"({"vaults":[{"tree":"business-autofill","entries":[{"personalKey":"***","privateKey":{"seal":"k"}}]}]})",
         "not base64"},
        {R"({"gate":true})", "gate"},
        {R"({"spaces":[1]})", "spaces"},
        // Two vaults in one file: the second would replace the first one's entries.
        {R"({"vaults":[{"tree":"zorvex-autofill","userId":"u","vaultId":"v"},{"tree":"zorvex-autofill","userId":"u",
            "vaultId":"v"}]})",
         "vaults[1] and vaults[0] would both be written to zorvex-autofill/u/v"},
        {R"({"vaults":[{"tree":"zorvex-autofill","userId":"u","vaultId":"v.1"},{"tree":"zorvex-autofill",
            "userId":"u","vaultId":"v_1"}]})",
         "vaults[1] and vaults[0]"},
        {R"([])", "object"},
    };
    for (const auto& c : cases) {
        const auto result = env.seed(json::Value::parse(c.input));
        EXPECT_EQ(result.exitCode, 1) << c.input;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.input << ": " << result.err;
    }
    const auto notJson =
        keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string(), "--container",
                                env.container.path().string(), "--keychain", env.keychainDir.path().string(), "-"},
                               "{");
    EXPECT_EQ(notJson.exitCode, 1);
    EXPECT_EQ(keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string()}).exitCode, 2);
}

// A run killed at any step leaves every file of the projection readable with the key then in the keychain, and the
// next run finishes or undoes what it left: no staged folder stays behind, and the projection is the new one alone.
TEST(KeelfillSeed, ARunKilledAtAnyStepLeavesAReadableProjectionThatTheNextRunTidies) {
    const auto later = json::Value::parse(R"({"gate": 0, "vaults": [{"tree": "zorvex-autofill", "userId": "u",
        "vaultId": "v", "entries": [{"entryId": "n1", "vaultId": "v", "name": "New", "url": "new.example",
        "data": {"username": "n", "password": "n-pw", "isDecrypted": "true"}}]}]})");
    const auto run = [&](const std::string& stopAt) {
        return keel::test::runProcess({(keel::test::binDir() / "keelfill-seed").string(), "--container",
                                       env.container.path().string(), "--keychain", env.keychainDir.path().string(),
                                       "-"},
                                      *json::dump(later), {"KEELFILL_SEED_STOP_AT=" + stopAt});
    };
    // Every sealed file below the root, staged ones included.
    const auto unreadable = [] {
        std::vector<std::string> files;
        const auto key = AutofillKeyStore::read();
        for (const auto& e : std::filesystem::recursive_directory_iterator(env.root())) {
            const auto name = e.path().filename().string();
            if (!e.is_regular_file() || name == "lock.orrin" || name.starts_with(".commit"))
                continue;
            if (!key || !AutofillContainer::unsealFile(e.path(), *key))
                files.push_back(std::filesystem::relative(e.path(), env.root()).string());
        }
        return files;
    };
    const std::vector<std::string> steps{"staged",
                                         "key",
                                         "marked",
                                         "retired global-autofill",
                                         "placed global-autofill",
                                         "retired business-autofill",
                                         "retired business-autofill-passkeys",
                                         "retired zorvex-autofill",
                                         "placed zorvex-autofill",
                                         "retired zorvex-autofill-passkeys",
                                         "placed"};
    for (const auto& step : steps) {
        seed();
        const auto killed = run(step);
        EXPECT_EQ(killed.exitCode, -SIGKILL) << step << ": " << killed.err;
        EXPECT_TRUE(AutofillKeyStore::read()) << "killed at " << step;
        EXPECT_EQ(unreadable(), std::vector<std::string>{}) << "killed at " << step;

        const auto next = run("");
        ASSERT_EQ(next.exitCode, 0) << step << ": " << next.err;
        for (const auto& left : std::filesystem::directory_iterator(env.root()))
            EXPECT_FALSE(left.path().filename().string().starts_with(".keelfill-seed-"))
                << "killed at " << step << ", left behind: " << left.path();
        AutofillSource source;
        ASSERT_EQ(source.records().size(), 1u) << "killed at " << step;
        EXPECT_EQ(source.records()[0].entryId, "n1");
        EXPECT_TRUE(source.passkeys().empty()) << "killed at " << step;
        EXPECT_EQ(unreadable(), std::vector<std::string>{}) << "after the run that followed " << step;
    }
}

// The projection reads every integer as a signed 64-bit one: a larger one would be written wrapped.
TEST(KeelfillSeed, RefusesAnIntegerTheProjectionCannotHoldBeforeWritingAnything) {
    seed();
    const char* inputs[] = {
        R"({"gate": 9223372036854775809})",
        R"({"vaults": [{"tree": "business-autofill", "entries": [{"passwordKey": "PWKEY",
            "data": {"password": {"seal": "pw", "type": 18446744073709551615}}}]}]})",
        R"({"spaces": {"business": [{"id": "W", "vaults": [{"id": "V", "n": 9223372036854775808}]}]}})",
    };
    for (std::string input : inputs) {
        if (const auto at = input.find("PWKEY"); at != std::string::npos)
            input.replace(at, 5, pwKey);
        const auto result = env.seed(json::Value::parse(input));
        EXPECT_EQ(result.exitCode, 2) << input << ": " << result.err;
        EXPECT_NE(result.err.find("larger than the projection can hold"), std::string::npos) << result.err;
        EXPECT_EQ(AutofillSource().records().size(), 5u) << input;
        EXPECT_EQ(AutofillSource().gate(), AutofillGate::biometric) << input;
    }
    // The largest one it holds is written as it is.
    const auto largest = env.seed(json::Value::parse(R"({"gate": 9223372036854775807})"));
    EXPECT_EQ(largest.exitCode, 0) << largest.err;
    EXPECT_EQ(keel::test::readFile(env.root() / "global-autofill" / "lock.orrin"), "9223372036854775807");
}
