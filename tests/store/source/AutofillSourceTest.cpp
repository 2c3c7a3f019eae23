/*
 * Tests AutofillSource, which reads the sealed vault, passkey, space, credential and gate files
 * written by seed, and returns records, passkeys and spaces using the container key. Built without
 * arguments, a source takes the key from the keychain; built with std::nullopt, it has none.
 * Records and rankings stay cached until invalidate(), while passkey and credential files are read
 * again once their stamp shows a change. Other tests check that released memory is wiped and that
 * order holds when many files are read side by side. They also cover skipping unreadable files,
 * lookups, and parsing of the gate and space files.
 */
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
#include "tests/store/source/SourceProjection.h"

using namespace keelfill;
using keelfill::test::projection;
using keelfill::test::testKey;

using keelfill::test::description;
using keelfill::test::env;
using keelfill::test::pwKey;
using keelfill::test::seed;

TEST(AutofillSource, ReadsWhatTheSeedWroteRecordForRecord) {
    // seed writes the default fixture and stores the container key in the keychain.
    seed();
    AutofillSource source; // the key comes from the keychain, where the seed put it
    EXPECT_FALSE(source.unavailable());
    ASSERT_TRUE(source.containerKey());

    const auto& records = source.records();
    // The fixture's c3 has nothing to fill, so five of its entries become records.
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
    // The Zorvex tree is read after the cloud tree, so its record comes last.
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
    // The first passkey's private key is sealed and opens with its own keys; the second is stored
    // plain and flagged isDecrypted.
    EXPECT_SECRET_EQ(test::secretText(EntryCryptor::open(passkeys[0].privateKey.view(), passkeys[0].keys)),
                     "private-key-text");
    EXPECT_SECRET_EQ(passkeys[1].privateKey.view(), "plain-key");
    EXPECT_TRUE(passkeys[1].isDecrypted);

    const auto spaces = source.spaces();
    ASSERT_EQ(spaces.size(), 2u);
    // A space id joins the tree name and the workspace id with "|".
    EXPECT_EQ(spaces[0].id(), "cloud|W1");
    EXPECT_EQ(spaces[1].id(), "zorvex|Z1");
    EXPECT_TRUE(spaces[0].space.vaults->at(0).takesPasskeys());
    EXPECT_TRUE(source.canCreateEntries());
    EXPECT_EQ(source.gate(), AutofillGate::biometric);
    // The trusted-certificates container opens with the same container key as the vaults.
    const auto trusted = AutofillContainer::open<TrustedCertificates>(
        env.root() / "global-autofill" / "trusted-certificates.wksp", *source.containerKey());
    ASSERT_TRUE(trusted && trusted->certificates);
    EXPECT_EQ(trusted->certificates->at(0).port, 443);

    // Vault files are readable and writable by the owner only, and their directories are open to
    // the owner only.
    EXPECT_EQ(test::fileMode(env.root() / "business-autofill" / "user_acme" / "V1"), 0600u);
    EXPECT_EQ(test::fileMode(env.root() / "business-autofill" / "user_acme"), 0700u);
}

// What the self-wiping containers gave back while a test watched: each block's size, and whether it held only zeros.
std::mutex releasedMutex;
// Blocks are appended under releasedMutex because files may be read on several threads at once.
std::vector<std::pair<std::size_t, bool>> released;
void recordingRelease(void* block, std::size_t size) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(block);
    {
        std::lock_guard lock(releasedMutex);
        // The check runs before the block goes back to the heap, while its bytes can still be
        // inspected.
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
    // The hook is installed only around passkeys() and restored before the asserts, so the test's
    // own frees are not recorded.
    released.clear();
    platform::releaseWiped = recordingRelease;
    const auto passkeys = source.passkeys();
    platform::releaseWiped = platform::releaseToHeap;
    ASSERT_EQ(passkeys.size(), 2u);
    EXPECT_SECRET_EQ(passkeys[1].privateKey.view(), plainKey);

    // The records keep copies; the entries read from the files, dropped before passkeys() returns, held the field
    // key and the plain private key in blocks that were wiped before they went back.
    const auto releasedOfSize = [](std::size_t text) {
        // A block of text.size() + 1 bytes, e.g. 65 for the 64-character plain key, is taken to be
        // one that held that text.
        return std::count_if(released.begin(), released.end(), [&](const auto& r) { return r.first == text + 1; });
    };
    EXPECT_GE(releasedOfSize(pwKey.size()), 1);
    EXPECT_GE(releasedOfSize(plainKey.size()), 1);
    // Any released block holding a non-zero byte fails, not only the ones matched above.
    for (const auto& [size, zeros] : released)
        EXPECT_TRUE(zeros) << "a block of " << size << " bytes went back holding more than zeros";
}

// Another key in the keychain: the files exist but do not open, so everything is empty, yet the
// source is not unavailable.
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
    // std::nullopt means no key: notSetUp, and no file is read or cached.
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
    // A new vault file under V3, sealed with the same key, adds one record once the cache is
    // dropped.
    keelfill::test::writeSealed(*AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "user@acme", "V3"),
                                R"([{"id":"n1","name":"New","data":"{\"password\":\"pw\",\"isDecrypted\":\"true\"}"}])",
                                *source.containerKey());
    EXPECT_EQ(source.records().size(), 5u);
    EXPECT_FALSE(source.find("n1"));
    // Lists taken before invalidate() keep the five records they held.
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
    // With a keyword, only Git, bob's entry, is listed, even though the host asked for is the mail
    // host.
    EXPECT_EQ(names(AutofillRequest{.host = "mail.example.com", .keyword = "bob"}), (Names{"Git"}));
    // The keyword request does not change a later host-only ranking.
    EXPECT_EQ(names(mail), (Names{"Mail", "Server"}));

    keelfill::test::writeSealed(
        *AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "user@acme", "V3"),
        R"([{"id":"n1","name":"New","url":"mail.example.com","data":"{\"password\":\"pw\",\"isDecrypted\":\"true\"}"}])",
        *source.containerKey());
    // Rankings come from the cached records, so the new file stays unseen until invalidate().
    EXPECT_EQ(names(mail), (Names{"Mail", "Server"})); // the records cached still
    source.invalidate();
    EXPECT_EQ(names(mail), (Names{"Mail", "New", "Server"}));
}

TEST(AutofillSource, ManyFilesKeepTheirOrderAndTheirEntriesOrder) {
    // Enough files that they are read side by side: the records still come tree by tree, file by file in
    // enumeration order, entries in file order.
    json::Value input = json::Value::object();
    // 24 files with 5 entries each; every third file, where f % 3 == 0, goes to the Zorvex tree,
    // which keys entries by entryId instead of id.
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
    // The expected order follows vaultFiles enumeration, tree by tree, so the test does not assume
    // a directory order.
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
        // "Away" and "Back" have the same length, so the file size alone cannot show the change.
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
    // None of the three files adds a record, and the five fixture records are all still read.
    EXPECT_EQ(source.records().size(), 5u);
}

TEST(AutofillSource, LookUps) {
    // Vault 2 of the fixture gets a duplicate z1 and an id with a precomposed é; vault 3 is
    // dropped.
    json::Value input = description();
    // Two records share an entry id: the first wins.
    input["vaults"][2]["entries"].push_back(
        {{"entryId", "z1"}, {"name", "Second"}, {"data", R"({"password":"x","isDecrypted":"true"})"}});
    input["vaults"][2]["entries"].push_back(
        {{"entryId", "caf\u00e9"}, {"name", "Cafe"}, {"data", R"({"password":"x","isDecrypted":"true"})"}});
    input["vaults"].erase(3); // the passkeys of the cloud tree are not needed here
    seed(input);
    AutofillSource source;
    // An empty or absent id finds nothing.
    EXPECT_FALSE(source.find(""));
    EXPECT_FALSE(source.find(std::nullopt));
    EXPECT_EQ(source.find("z1")->name, "Git");
    EXPECT_FALSE(source.find("c3"));        // an entry without anything to fill is no record
    // Lookup compares ids after Unicode normalisation, so the decomposed form finds the
    // precomposed one.
    ASSERT_TRUE(source.find("cafe\u0301")); // canonically equivalent to the stored identifier
    EXPECT_EQ(source.find("cafe\u0301")->name, "Cafe");

    // Silent fill picks the record for the host, but never one whose password the server holds.
    EXPECT_EQ(source.selectForSilentFill("mail.example.com")->entryId, "c1");
    EXPECT_FALSE(source.selectForSilentFill("srv.example.com")); // held by the server
    const auto ranked = source.rank(AutofillRequest{.host = "example.com"});
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].name, "Mail"); // 90, before Server's 90 by name
    EXPECT_EQ(ranked[1].name, "Server");
    const auto found = source.all("bob");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Git");
    // Five fixture records plus "Second" and "Cafe": the duplicate id appears in lists, though
    // find returns the first.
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
    // An empty workspace list means no entries can be created.
    input["credentials"] = {{"workspaces", json::Value::array()}};
    // The business space without an id still counts, with an empty id, under the cloud tree.
    input["spaces"] = {{"zorvex", {{{"id", "Z"}}}}, {"business", {{{"name", "no id"}}}}};
    seed(input);
    AutofillSource source;
    EXPECT_FALSE(source.canCreateEntries());
    const auto spaces = source.spaces();
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(spaces[0].id(), "cloud|");
    EXPECT_EQ(spaces[1].id(), "zorvex|Z");

    input.erase("credentials");
    // With spaces not a list, no space is read, and without a credentials file nothing can be
    // created.
    input["spaces"] = {{"business", "not a list"}};
    seed(input);
    AutofillSource another;
    EXPECT_FALSE(another.canCreateEntries());
    EXPECT_TRUE(another.spaces().empty());
}
