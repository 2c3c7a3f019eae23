// What each save sends and what it leaves in the local projection, for both workspace kinds.

#include <set>

#include "autofill/store/AutofillSource.h"
#include "autofill/store/EntryCryptor.h"
#include "tests/connectivity/writer/WriterTestSupport.h"
#include "tests/store/ProjectionAtStart.h"

using namespace keelfill;
using namespace keelfill::test;
using Tree = AutofillPaths::Tree;

namespace {

using keelfill::test::env;

// Collects the top-level member names of a JSON object into a sorted set, so a test can assert the
// exact field set without relying on order or values; a name that repeats is counted once.
std::set<std::string> keysOf(const json::Value& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

// Follows one cloud login save from the request on the wire, through the record added to the local
// cloud tree, to AutofillSource reading that record back with a usable password, and then checks
// the queue trace line by line.
TEST_F(WriterTest, CloudLogin) {
    // Only PUTs under the V1 entries prefix are answered with 201, and the request count check
    // below shows the save made exactly one call.
    server.setRules(json::Value::array(
        {json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/V1/entries/"}, {"status", 201}}}));
    // save yields the new identifier on success and an error carrying a message otherwise, so the
    // assertion prints that message when it fails.
    const auto saved = save(draft(), SpaceKind::cloud, credential(SpaceKind::cloud));
    ASSERT_TRUE(saved) << saved.error().message();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& put = requests[0];
    // The identifier is whatever follows the fixed prefix in the path. The client picks it, and it
    // must be an upper-case UUID that the body's id repeats.
    const std::string id = put.path.substr(std::string("/api/vaults/V1/entries/").size());
    EXPECT_TRUE(isUpperUuid(id)) << id;
    // The identifier therefore has two casings: upper case in the path, the body and the local
    // record, and lower case in the value returned to the caller.
    EXPECT_EQ(*saved, lower(id)) << "the caller gets the identifier in lower case";
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("content-type"), "application/json");
    EXPECT_EQ(put.header("authorization"), "Bearer SECRET-ACCESS");
    // The hash header is derived from the workspace key by tagOf and is eight characters long.
    EXPECT_EQ(put.header("corvel-hash"), tagOf(workspaceKey()));
    EXPECT_EQ(put.header("corvel-hash")->size(), 8u);

    const auto body = put.json();
    // The body holds exactly these three fields, so any extra field fails this set comparison.
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"id", "data", "metadata"}));
    EXPECT_EQ(body["id"], id);
    const auto& meta = body["metadata"];
    // Both entry keys change with every save, so they are read back from the body and placed into
    // the expected object. The comparison then checks every other metadata field exactly,
    // including parentId taken from the default draft's folder.
    const std::string passwordKey = meta["passwordKey"], sensitiveKey = meta["sensitiveKey"];
    EXPECT_EQ(meta, (json::Value{{"name", "Mail"},
                                 {"connectionType", 5},
                                 {"type", 0},
                                 {"version", 1},
                                 {"vaultVersion", 6},
                                 {"passwordKey", passwordKey},
                                 {"sensitiveKey", sensitiveKey},
                                 {"permissions", {{"groups", json::Value::object()}, {"users", json::Value::object()}}},
                                 {"parentId", "F-1"}}));
    // Each entry key is base64 text for 32 raw bytes. The decoded passwordKey is kept because it
    // opens the password envelope further down.
    const auto pk = base64::decode(passwordKey);
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->size(), 32u);
    EXPECT_EQ(base64::decode(sensitiveKey)->size(), 32u);
    // Different values show that the two keys are made separately and not copied from one another.
    EXPECT_NE(passwordKey, sensitiveKey);

    // The connection opens with the workspace key; its password envelope is a string of JSON text.
    const auto connection = json::Value::parse(open(body["data"], workspaceKey()));
    // The password envelope is JSON text stored as a string, not a nested object, so it is parsed
    // separately below.
    ASSERT_TRUE(connection["Web"]["SafePassword"].is_string());
    const std::string sentEnvelope = connection["Web"]["SafePassword"];
    // The envelope text is placed into the expected connection, so this equality covers every
    // other field, including ID repeating the identifier from the path.
    EXPECT_EQ(connection, (json::Value{{"WebBrowserUrl", "https://mail.example.com/login"},
                                       {"ConnectionType", 5},
                                       {"ID", id},
                                       {"Name", "Mail"},
                                       {"Web", {{"SafePassword", sentEnvelope}, {"UserName", "alice@example.com"}}}}));
    const auto envelope = json::Value::parse(sentEnvelope);
    // The envelope carries only Data and Type, with Type checked to be 1.
    EXPECT_EQ(keysOf(envelope), (std::set<std::string>{"Data", "Type"}));
    EXPECT_EQ(envelope["Type"], 1);
    // The password opens with pk, the per-entry passwordKey, and not with the workspace key that
    // sealed the outer connection. The expected text holds a space, a slash, quotes and a
    // non-ASCII letter, so escaping through both JSON layers is exercised.
    EXPECT_TRUE(open(envelope["Data"], *pk) == "SECRET-Pa55 w/\"rd\u00e9") << "the password opens with the key sent";

    // The local record: the envelope gains two null keys, the entry keys are kept.
    const auto file = vaultFile(Tree::cloud, "V1");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 1u);
    const auto& record = file->front();
    const std::string data = record["data"];
    // The local record is not the body that was sent. It holds the "Workspace (Vault)" label, type
    // and subtype, the url, and both entry keys copied from the metadata, so the password can be
    // opened offline.
    EXPECT_EQ(record, (json::Value{{"id", id},
                                   {"name", "Mail"},
                                   {"data", data},
                                   {"corvel", "Acme (Personal)"},
                                   {"type", 5},
                                   {"subtype", 0},
                                   {"url", "https://mail.example.com/login"},
                                   {"sensitiveKey", sensitiveKey},
                                   {"passwordKey", passwordKey}}));
    // The record's data is JSON text again and keeps only the user name and the password.
    const auto recordData = json::Value::parse(data);
    EXPECT_EQ(keysOf(recordData), (std::set<std::string>{"username", "password"}));
    EXPECT_EQ(recordData["username"], "alice@example.com");
    // The sealed Data is the same value that was sent, so the local copy opens with the
    // passwordKey stored beside it in the record.
    EXPECT_EQ(
        json::Value::parse(std::string(recordData["password"])),
        (json::Value{{"Data", envelope["Data"]}, {"Type", 1}, {"url", nullptr}, {"connectionIdLinked", nullptr}}));

    // The store reads it at once: a record that fills with the password.
    AutofillSource source{SecretBytes(testKey())};
    const auto& records = source.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entryId, id);
    EXPECT_EQ(records[0].name, "Mail");
    EXPECT_EQ(records[0].username, "alice@example.com");
    ASSERT_TRUE(records[0].password);
    // The password is held as secret bytes and compared through view(). The store has already
    // opened the envelope with the record's own keys.
    EXPECT_TRUE(records[0].password->view() == "SECRET-Pa55 w/\"rd\u00e9");
    // The "Acme (Personal)" label is split into separate workspace and vault fields.
    EXPECT_EQ(records[0].workspace, "Acme");
    EXPECT_EQ(records[0].vault, "Personal");
    // The record carries its own keys, so no server round trip is needed. The high-security test
    // below shows the opposite case.
    EXPECT_FALSE(records[0].requiresServer);

    // The trace must match exactly, in order: the token lookup, the start line with the kind,
    // vault, the test server's API base and two flags, then the status. Any added line fails the
    // test.
    EXPECT_EQ(queues.trace(), (std::vector<std::string>{"token: no shared slot, using the published token",
                                                        "save: start kind=cloud vault=V1 apiBase=" +
                                                            server.url("/api/") + " key=true canEncrypt=true",
                                                        "save: 201 ok"}));
}

// Each save in the loop writes its own vault file. After the loop the store must see all three
// vaults as high-security: no parentId is sent, no entry keys are kept locally, and each record
// points back to its own entry.
TEST_F(WriterTest, CloudLoginIntoHighSecurityVaults) {
    // One prefix rule covers every vault and answers 200 rather than 201, and the save accepts
    // both statuses.
    server.setRules(
        json::Value::array({json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    // Listed with the flag, listed without it, not listed at all: all three count as high-security.
    for (const std::string vault : {"HS", "NF", "UNKNOWN"}) {
        auto d = draft(vault);
        d.folderId = ""; // an empty folder sends no parent
        const auto saved = save(d, SpaceKind::cloud, credential(SpaceKind::cloud));
        ASSERT_TRUE(saved) << vault;
        // back() is this iteration's request, since each save sends one request.
        const auto body = server.requests().back().json();
        EXPECT_FALSE(body["metadata"].contains("parentId")) << vault;

        const auto file = vaultFile(Tree::cloud, vault);
        ASSERT_TRUE(file && file->size() == 1u) << vault;
        const auto& record = file->front();
        // Without keys in the record, the local copy cannot open the password itself.
        EXPECT_FALSE(record.contains("sensitiveKey")) << vault;
        EXPECT_FALSE(record.contains("passwordKey")) << vault;
        const auto data = json::Value::parse(std::string(record["data"]));
        const std::string id = record["id"];
        EXPECT_EQ(keysOf(data), (std::set<std::string>{"username", "password", "resolvePassword"}));
        // resolvePassword holds the record's own identifier in upper case, while the caller gets
        // it in lower case.
        EXPECT_EQ(data["resolvePassword"], id);
        EXPECT_EQ(lower(id), *saved);
    }
    // The store sees server-held passwords, with the sealed envelope to open once the server gives the key.
    AutofillSource source{SecretBytes(testKey())};
    // The store reads all three vault files written in the loop.
    ASSERT_EQ(source.records().size(), 3u);
    for (const auto& record : source.records()) {
        EXPECT_TRUE(record.requiresServer);
        EXPECT_FALSE(record.password);
        // The entry to ask the server about is the record's own entry.
        EXPECT_EQ(record.resolveEntryId, record.entryId);
        EXPECT_TRUE(record.sealedPassword);
    }
}

// savePasskey yields an empty value on success, so EXPECT_FALSE asserts that the save succeeded.
TEST_F(WriterTest, CloudPasskey) {
    server.setRules(
        json::Value::array({json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    EXPECT_FALSE(savePasskey(passkeyDraft(), SpaceKind::cloud, credential(SpaceKind::cloud)));

    // at(0) throws if no request was made, instead of reading from an empty list.
    const auto put = server.requests().at(0);
    const std::string id = put.path.substr(std::string("/api/vaults/V1/entries/").size());
    EXPECT_TRUE(isUpperUuid(id));
    EXPECT_EQ(put.header("corvel-hash"), tagOf(workspaceKey()));
    const auto body = put.json();
    const auto& meta = body["metadata"];
    EXPECT_EQ(meta["connectionType"], 5) << "the metadata says 5 while the connection says 26";
    // This passkey draft sends no parentId.
    EXPECT_FALSE(meta.contains("parentId"));
    // The same passwordKey that seals a login's password here seals the passkey's private key.
    const auto pk = base64::decode(std::string(meta["passwordKey"]));

    const auto connection = json::Value::parse(open(body["data"], workspaceKey()));
    // The private key envelope is JSON text under Credentials, in the same way SafePassword sits
    // under Web for a login.
    const std::string sentEnvelope = connection["Credentials"]["SafePasskeyPrivateKey"];
    EXPECT_EQ(connection, (json::Value{{"WebBrowserUrl", "example.com"},
                                       {"ConnectionType", 26},
                                       {"ID", id},
                                       {"Name", "Example"},
                                       {"Credentials",
                                        {{"CredentialType", 66},
                                         {"PasskeyRpID", "example.com"},
                                         {"PasskeyID", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                         {"PasskeyUserHandle", "dXNlci1oYW5kbGU="},
                                         {"PasskeyOtherUI", {{"DisplayName", "alice"}}},
                                         {"SafePasskeyPrivateKey", sentEnvelope}}}}));
    const auto envelope = json::Value::parse(sentEnvelope);
    // The passkey envelope adds two source fields, and both are sent empty.
    EXPECT_EQ(envelope["SourceConnectionId"], "");
    EXPECT_EQ(envelope["SourceRepositoryId"], "");
    EXPECT_EQ(envelope["Type"], 1);
    EXPECT_EQ(keysOf(envelope), (std::set<std::string>{"Data", "SourceConnectionId", "SourceRepositoryId", "Type"}));
    EXPECT_TRUE(open(envelope["Data"], *pk) == "SECRET-PRIVATE-KEY-TEXT");

    // Passkeys go to their own tree, separate from logins, under the same vault name.
    const auto file = vaultFile(Tree::cloudPasskeys, "V1");
    ASSERT_TRUE(file && file->size() == 1u);
    const auto& record = file->front();
    // The local passkey record stores the whole connection as text, equal to what
    // connection.dump() produces. It adds the user handle, the display name as username, the
    // still-sealed private key envelope and the passkey ID, along with the entry keys from the
    // metadata.
    EXPECT_EQ(record, (json::Value{{"id", id},
                                   {"name", "Example"},
                                   {"data", connection.dump()},
                                   {"corvel", "Acme (Personal)"},
                                   {"type", 26},
                                   {"subtype", 66},
                                   {"url", "example.com"},
                                   {"sensitiveKey", meta["sensitiveKey"]},
                                   {"passwordKey", meta["passwordKey"]},
                                   {"userHandle", "dXNlci1oYW5kbGU="},
                                   {"username", "alice"},
                                   {"privateKey", sentEnvelope},
                                   {"passkeyID", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}));

    // The store offers it for the relying party, and its private key opens with the entry's keys.
    AutofillSource source{SecretBytes(testKey())};
    // Looks passkeys up by relying party, with the second argument left empty.
    const auto passkeys = source.passkeys("example.com", std::nullopt);
    ASSERT_EQ(passkeys.size(), 1u);
    EXPECT_EQ(passkeys[0].entryId, id);
    EXPECT_EQ(passkeys[0].displayName, "alice");
    // The store hands back the sealed key together with the entry's keys. EntryCryptor::open
    // decrypts it only when asked, so the record never holds the plain key.
    const auto privateKey = EntryCryptor::open(passkeys[0].privateKey.view(), passkeys[0].keys);
    ASSERT_TRUE(privateKey);
    EXPECT_TRUE(privateKey->view() == "SECRET-PRIVATE-KEY-TEXT");

    // Into a high-security vault: saved on the server, nothing kept locally.
    EXPECT_FALSE(savePasskey(passkeyDraft("HS"), SpaceKind::cloud, credential(SpaceKind::cloud)));
    // No file appears in the passkey tree for the high-security vault.
    EXPECT_FALSE(vaultFile(Tree::cloudPasskeys, "HS"));
    // The trace's last line is the success status of this second save.
    EXPECT_EQ(queues.trace().back(), "save: 200 ok");
}

// For this kind the save POSTs to the entries collection with no hash header. The body holds only
// id and data, the connection is plain JSON text with the password unsealed, and no trace line may
// contain a test secret.
TEST_F(WriterTest, ZorvexLogin) {
    // answer matches this exact method and path and replies 201.
    server.answer("POST", "/api/vaults/V1/entries", 201);
    const auto saved = save(draft(), SpaceKind::zorvex, credential(SpaceKind::zorvex));
    ASSERT_TRUE(saved) << saved.error().message();

    const auto post = server.requests().at(0);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/api/vaults/V1/entries") << "no identifier in the path";
    EXPECT_EQ(post.header("authorization"), "Bearer SECRET-ACCESS");
    EXPECT_EQ(post.header("content-type"), "application/json");
    // No hash header is sent, because this kind sends no workspace-key hash.
    EXPECT_FALSE(post.header("corvel-hash"));
    const auto body = post.json();
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"id", "data"}));
    ASSERT_TRUE(body["data"].is_string()) << "the connection travels as JSON text inside a string";
    const std::string id = body["id"];
    EXPECT_TRUE(isUpperUuid(id));
    EXPECT_EQ(*saved, lower(id));
    const std::string connectionText = body["data"];
    // The connection carries CreatedBy from the credential's user name, a creation time string,
    // RepositoryId and Group from the draft's folder path, and the password in plain text under
    // Web.Password.
    EXPECT_EQ(json::Value::parse(connectionText),
              (json::Value{{"CreatedBy", "alice"},
                           {"CreationDateTimeString", "2025-02-03 09:05:07"},
                           {"WebBrowserUrl", "https://mail.example.com/login"},
                           {"ConnectionType", 5},
                           {"ID", id},
                           {"RepositoryId", "V1"},
                           {"Name", "Mail"},
                           {"Web", {{"Password", "SECRET-Pa55 w/\"rd\u00e9"}, {"UserName", "alice@example.com"}}},
                           {"Group", "Work/Mail"}}));

    const auto file = vaultFile(Tree::zorvex, "V1");
    ASSERT_TRUE(file && file->size() == 1u);
    const auto& record = file->front();
    // The data text is read out first, so the rest of the record can be compared exactly. The
    // record uses entryId, vaultId and a zorvex label where the cloud record uses id and corvel.
    const std::string data = record["data"];
    EXPECT_EQ(record, (json::Value{{"entryId", id},
                                   {"vaultId", "V1"},
                                   {"name", "Mail"},
                                   {"data", data},
                                   {"type", 5},
                                   {"subtype", 0},
                                   {"url", "https://mail.example.com/login"},
                                   {"zorvex", "Acme (Personal)"}}));
    const auto recordData = json::Value::parse(data);
    // isDecrypted is the string "true", not a boolean, and the password is stored as given.
    EXPECT_EQ(recordData, (json::Value{{"username", "alice@example.com"},
                                       {"password", "SECRET-Pa55 w/\"rd\u00e9"},
                                       {"isDecrypted", "true"}}));

    AutofillSource source{SecretBytes(testKey())};
    ASSERT_EQ(source.records().size(), 1u);
    const auto& r = source.records()[0];
    // The record is flagged as this kind, and its password is used as stored, with no envelope to
    // open.
    EXPECT_TRUE(r.isZorvex);
    EXPECT_EQ(r.entryId, id);
    ASSERT_TRUE(r.password);
    EXPECT_TRUE(r.password->view() == "SECRET-Pa55 w/\"rd\u00e9");

    // Every test secret in this file begins with SECRET, so searching each trace line for that
    // marker catches a leaked password or token.
    for (const auto& line : queues.trace())
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << "a secret reached the trace";
}

// A table of cases covering which user name ends up in CreatedBy and when a Group is sent.
TEST_F(WriterTest, ZorvexLoginVariants) {
    server.setRules(
        json::Value::array({json::Value{{"method", "POST"}, {"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    // First case: an empty but present credential user name is used as it stands, so CreatedBy is
    // empty. Second: an absent one falls back to the space's "space-user", and an absent path
    // sends no Group. Third: an empty path also sends no Group, and it saves into vault HS.
    const struct {
        const char* name;
        std::optional<std::string> credentialUser;
        std::optional<std::string> folderPath;
        std::string vault;
        std::string createdBy;
    } cases[] = {
        {"empty credential user name wins over the space's", std::string(""), std::string("Work"), "V1", ""},
        {"no credential user name: the space's", std::nullopt, std::nullopt, "V1", "space-user"},
        {"empty folder path: no group", std::string("bob"), std::string(""), "HS", "bob"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty local projection.
        projection().clear();
        auto cred = credential(SpaceKind::zorvex);
        cred.userName = c.credentialUser;
        auto d = draft(c.vault);
        d.folderPath = c.folderPath;
        ASSERT_TRUE(save(d, SpaceKind::zorvex, cred)) << c.name;
        // The data field is JSON text, so it is converted to a string and parsed before its fields
        // are checked.
        const auto connection = json::Value::parse(std::string(server.requests().back().json()["data"]));
        EXPECT_EQ(connection["CreatedBy"], c.createdBy) << c.name;
        // Group is present only when a folder path is given and is not empty.
        EXPECT_EQ(connection.contains("Group"), c.folderPath && !c.folderPath->empty()) << c.name;
        // No folder is ever sent by identifier for this kind.
        EXPECT_FALSE(connection.contains("FolderId")) << c.name;
    }
    // The high-security vault of the last case keeps no password locally, only the server's entry identifier.
    const auto file = vaultFile(Tree::zorvex, "HS");
    ASSERT_TRUE(file && file->size() == 1u);
    const auto data = json::Value::parse(std::string(file->front()["data"]));
    // Unlike the cloud record, the password field stays as an empty string instead of being
    // dropped, and resolvePassword repeats the record's entryId.
    EXPECT_EQ(data,
              (json::Value{
                  {"username", "alice@example.com"}, {"password", ""}, {"resolvePassword", file->front()["entryId"]}}));
}

// Two exact rules, one for V1 and one for HS, each answering 200.
TEST_F(WriterTest, ZorvexPasskey) {
    server.setRules(
        json::Value::array({rule("POST", "/api/vaults/V1/entries", 200), rule("POST", "/api/vaults/HS/entries", 200)}));
    EXPECT_FALSE(savePasskey(passkeyDraft(), SpaceKind::zorvex, credential(SpaceKind::zorvex)));
    const auto body = server.requests().at(0).json();
    const std::string id = body["id"];
    const std::string connectionText = body["data"];
    // This kind adds ConnectionSubType and sends the private key in plain text as
    // PasskeyPrivateKey, where the cloud kind sends a sealed envelope.
    EXPECT_EQ(json::Value::parse(connectionText), (json::Value{{"WebBrowserUrl", "example.com"},
                                                               {"ConnectionType", 26},
                                                               {"ConnectionSubType", "Passkey"},
                                                               {"RepositoryId", "V1"},
                                                               {"CreatedBy", "alice"},
                                                               {"CreationDateTimeString", "2025-02-03 09:05:07"},
                                                               {"ID", id},
                                                               {"Name", "Example"},
                                                               {"Credentials",
                                                                {{"CredentialType", 66},
                                                                 {"PasskeyRpID", "example.com"},
                                                                 {"PasskeyID", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                                                 {"PasskeyUserHandle", "dXNlci1oYW5kbGU="},
                                                                 {"PasskeyOtherUI", {{"DisplayName", "alice"}}},
                                                                 {"PasskeyPrivateKey", "SECRET-PRIVATE-KEY-TEXT"}}}}));
    const auto file = vaultFile(Tree::zorvexPasskeys, "V1");
    ASSERT_TRUE(file && file->size() == 1u);
    // The local record keeps data equal to the text sent and the private key in plain text.
    EXPECT_EQ(file->front(), (json::Value{{"entryId", id},
                                          {"vaultId", "V1"},
                                          {"name", "Example"},
                                          {"data", connectionText},
                                          {"type", 26},
                                          {"subtype", 66},
                                          {"url", "example.com"},
                                          {"zorvex", "Acme (Personal)"},
                                          {"userHandle", "dXNlci1oYW5kbGU="},
                                          {"username", "alice"},
                                          {"privateKey", "SECRET-PRIVATE-KEY-TEXT"},
                                          {"passkeyID", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}));
    AutofillSource source{SecretBytes(testKey())};
    const auto passkeys = source.passkeys("example.com", std::nullopt);
    ASSERT_EQ(passkeys.size(), 1u);
    // isDecrypted tells the caller to use privateKey directly, with no EntryCryptor step.
    EXPECT_TRUE(passkeys[0].isDecrypted);
    EXPECT_TRUE(passkeys[0].privateKey.view() == "SECRET-PRIVATE-KEY-TEXT");

    // A save into the high-security vault succeeds on the server but writes no local passkey file.
    EXPECT_FALSE(savePasskey(passkeyDraft("HS"), SpaceKind::zorvex, credential(SpaceKind::zorvex)));
    EXPECT_FALSE(vaultFile(Tree::zorvexPasskeys, "HS"));
}

// ---- the local file

TEST_F(WriterTest, SavesAppendToTheVaultFileAndKeepWhatItHeld) {
    // Every save into any vault gets 200, so both saves below succeed.
    server.setRules(
        json::Value::array({json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    // Seeds the vault file for user-1 with two records sealed under testKey, the same key the
    // writer uses, so the writer can open the file and extend it.
    const auto file = *AutofillPaths::vaultFile(Tree::cloud, "user-1", "V1");
    // The second seeded record holds only an id, which shows that existing records are kept
    // exactly as found.
    writeSealed(file, R"([{"id":"existing","name":"Old","data":"{}"},{"id":"other"}])", testKey());

    const auto first = save(draft(), SpaceKind::cloud, credential(SpaceKind::cloud));
    const auto second = save(draft(), SpaceKind::cloud, credential(SpaceKind::cloud));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "every save is a new entry";
    const auto records = vaultFile(Tree::cloud, "V1");
    ASSERT_TRUE(records);
    // Two old records plus two new ones, in save order: saves append to the file and never replace
    // it.
    ASSERT_EQ(records->size(), 4u);
    EXPECT_EQ((*records)[0]["id"], "existing");
    EXPECT_EQ((*records)[1]["id"], "other");
    EXPECT_EQ(lower((*records)[2]["id"]), *first);
    EXPECT_EQ(lower((*records)[3]["id"]), *second);
    // Each save makes fresh entry keys.
    EXPECT_NE((*records)[2]["passwordKey"], (*records)[3]["passwordKey"]);
    // After writing, the file is readable and writable by its owner only. Masking with perms::all
    // ignores the bits that are not permissions.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(WriterTest, TheLocalRecordIsSkippedQuietly) {
    // Every POST into any vault gets 200.
    server.setRules(
        json::Value::array({json::Value{{"method", "POST"}, {"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    // A file that does not open with the container key is left as it was.
    const auto foreign = *AutofillPaths::vaultFile(Tree::zorvex, "user-1", "V1");
    // The file is sealed under a different test key, so the writer cannot open it.
    writeSealed(foreign, R"([{"entryId":"theirs"}])", testKey(0x77));
    // A byte-for-byte snapshot taken before the save. The save still succeeds; only the local
    // write is skipped.
    const std::string before = keel::test::readFile(foreign);
    ASSERT_TRUE(save(draft(), SpaceKind::zorvex, credential(SpaceKind::zorvex)));
    EXPECT_EQ(keel::test::readFile(foreign), before);

    // A space whose user identifier is present but empty writes nothing, whatever the credential says.
    auto cred = credential(SpaceKind::zorvex);
    // userId is set present but empty, which is different from absent.
    auto s = space();
    s.userId = "";
    // Calls EntryWriter::save directly so a changed space can be passed. await runs it on the test
    // queues and returns the SaveResult handed to done.
    const auto saved = await<EntryWriter::SaveResult>(queues, [&](auto done) {
        EntryWriter::save(draft("V1"), s, SpaceKind::zorvex, cred, SecretBytes(testKey()), std::move(done));
    });
    ASSERT_TRUE(saved);
    // Nothing is written under an empty user folder, and there is no fallback to the credential's
    // user either.
    EXPECT_FALSE(std::filesystem::exists(*AutofillPaths::vaultFile(Tree::zorvex, "", "V1")));
    EXPECT_FALSE(std::filesystem::exists(*AutofillPaths::vaultFile(Tree::zorvex, "cred-user", "V1")));

    // Without a user identifier in the space, the credential's is used.
    s.userId.reset();
    const auto fallback = await<EntryWriter::SaveResult>(queues, [&](auto done) {
        EntryWriter::save(draft("V1"), s, SpaceKind::zorvex, cred, SecretBytes(testKey()), std::move(done));
    });
    ASSERT_TRUE(fallback);
    // vaultFile's third argument names the user folder to read.
    EXPECT_TRUE(vaultFile(Tree::zorvex, "V1", "cred-user"));
}

// The store skips a vault file that is a link; a save does not write through one either. The file it points to keeps
// what it held, the link stays, and the save itself stands.
TEST_F(WriterTest, NoLocalRecordIsWrittenThroughALinkedVaultFile) {
    // The rule names no method; both the PUT and the POST saves in this test are answered.
    server.setRules(json::Value::array({json::Value{{"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    // A temporary folder outside the container holds the link's target.
    keel::test::TempDir outside;
    const auto target = outside.path() / "vault";
    writeSealed(target, R"([{"entryId":"outside","id":"outside"}])", testKey());
    const std::string before = keel::test::readFile(target);
    // Creates the parent folders, then puts a symlink to target where the vault file for user-1
    // and V1 would be.
    const auto linked = [&](Tree tree) {
        const auto file = *AutofillPaths::vaultFile(tree, "user-1", "V1");
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::create_symlink(target, file);
        return file;
    };

    const auto login = linked(Tree::zorvex);
    // The login save still succeeds although its local write is skipped.
    EXPECT_TRUE(save(draft(), SpaceKind::zorvex, credential(SpaceKind::zorvex)));
    EXPECT_TRUE(std::filesystem::is_symlink(login));
    const auto passkey = linked(Tree::cloudPasskeys);
    // A cloud passkey save meets a linked passkey vault file and still succeeds.
    EXPECT_FALSE(savePasskey(passkeyDraft(), SpaceKind::cloud, credential(SpaceKind::cloud)));
    EXPECT_TRUE(std::filesystem::is_symlink(passkey));
    // Both saves reached the server.
    EXPECT_EQ(server.requests().size(), 2u);
    // The target is unchanged byte for byte.
    EXPECT_EQ(keel::test::readFile(target), before);
}

// Nor through a link at any folder between the root and the vault file: a tree folder or a user folder that points
// outside the container gets nothing written through it, whether the vault file is there already or not. The links
// stay, and the saves stand.
TEST_F(WriterTest, NoLocalRecordIsWrittenThroughALinkedFolder) {
    // Same method-less rule: every save reaches the server.
    server.setRules(json::Value::array({json::Value{{"pathPrefix", "/api/vaults/"}, {"status", 200}}}));
    struct Case {
        const char* what;
        Tree tree;
        int levelsUp; // from the vault file to the linked folder
        // When set, a sealed vault file is placed where the link leads, so a write into an
        // existing file is tested too.
        bool fileThere;
    } cases[] = {
        {"a linked tree folder", Tree::cloud, 2, false},
        {"a linked tree folder with the vault file behind it", Tree::zorvex, 2, true},
        {"a linked passkey tree folder", Tree::cloudPasskeys, 2, false},
        {"a linked user folder", Tree::zorvexPasskeys, 1, false},
    };
    // Each case gets its own outside folder.
    for (const auto& c : cases) {
        keel::test::TempDir outside;
        const auto file = *AutofillPaths::vaultFile(c.tree, "user-1", "V1");
        auto linked = file;
        // The vault file sits in a user folder inside a tree folder, so one step up reaches the
        // user folder and two steps reach the tree folder.
        for (int i = 0; i < c.levelsUp; ++i)
            linked = linked.parent_path();
        // Only the folders above the link are created; linked itself becomes the directory
        // symlink.
        std::filesystem::create_directories(linked.parent_path());
        std::filesystem::create_directory_symlink(outside.path(), linked);
        // behind is where the vault file would land once the path is followed through the link.
        const auto behind = outside.path() / std::filesystem::relative(file, linked);
        if (c.fileThere)
            writeSealed(behind, R"([{"entryId":"outside"}])", testKey());
        // With no seeded file there is nothing to compare, so before stays empty.
        const std::string before = c.fileThere ? keel::test::readFile(behind) : std::string();

        // The tree decides whether the save is a passkey or a login and which space kind it uses.
        const bool passkey = c.tree == Tree::cloudPasskeys || c.tree == Tree::zorvexPasskeys;
        const auto kind = c.tree == Tree::cloud || c.tree == Tree::cloudPasskeys ? SpaceKind::cloud : SpaceKind::zorvex;
        if (passkey) {
            EXPECT_FALSE(savePasskey(passkeyDraft(), kind, credential(kind))) << c.what;
        } else {
            EXPECT_TRUE(save(draft(), kind, credential(kind))) << c.what;
        }

        EXPECT_TRUE(std::filesystem::is_symlink(linked)) << c.what;
        std::vector<std::string> written;
        // Any non-directory in the outside folder, other than the seeded file, counts as written
        // through the link. Folders are not counted.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside.path()))
            if (!entry.is_directory() && !(c.fileThere && entry.path() == behind))
                written.push_back(entry.path().lexically_relative(outside.path()).string());
        EXPECT_EQ(written, std::vector<std::string>{}) << c.what;
        if (c.fileThere) {
            EXPECT_TRUE(keel::test::readFile(behind) == before) << c.what << ": the file behind the link changed";
        }
        // Removing the link lets the next case begin without it.
        std::filesystem::remove(linked);
    }
    // One request per case: every save reached the server even though no local record was written.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

} // namespace
