/*
 * Tests that AutofillReader turns a cloud or Zorvex autofill entry into an AutofillRecord, and
 * that json::read rejects entries whose keys have the wrong type. Most cases go through
 * cloudEntry, which wraps a data object, written as JSON text under "data", in an entry carrying a
 * base64 password key. readCloud then reads that entry with "vault-file" as the vault id. The
 * tests cover which value becomes the password and when the server must supply it instead. They
 * also check how one-time-password URIs are built and encoded, the detail and description texts,
 * the workspace and vault split from the "corvel" label, and the plain record fields.
 */
#include <string>

#include <gtest/gtest.h>

#include "autofill/store/AutofillReader.h"
#include "autofill/support/DartUri.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;
using keelfill::test::sealField;

namespace {

// A fixed 32-byte key: sealField seals test values with it, and every cloud entry carries it
// base64-encoded as passwordKey, so those sealed fields open.
const Bytes passwordKey(32, 0x51);
const std::string passwordKeyText = base64::encode(passwordKey);

// A cloud entry with the given data object, named "Mail", carrying its password key.
AutofillEntry cloudEntry(const json::Value& data, json::Value extra = json::Value::object()) {
    json::Value entry{{"id", "e1"},
                      {"name", "Mail"},
                      {"passwordKey", passwordKeyText},
                      {"url", "mail.example.com"},
                      {"corvel", "Acme (Personal)"}};
    // The data object travels as JSON text inside the entry, so the reader parses it a second
    // time; tests that need malformed data overwrite this text through extra.
    entry["data"] = *json::dump(data);
    // Keys in extra replace the defaults, e.g. {"corvel", nullptr} or {"url", nullptr}, or add
    // fields such as subtype and iconCacheDomain.
    for (auto& [k, v] : extra.items())
        entry[k] = v;
    // Dereferenced unchecked: the entry is built right here, so a failed read means the test
    // itself is broken.
    return *json::read<AutofillEntry>(entry);
}

std::optional<AutofillRecord> readCloud(const json::Value& data, json::Value extra = json::Value::object()) {
    return AutofillReader::record(cloudEntry(data, std::move(extra)), "vault-file");
}

} // namespace

// An empty object reads as an entry with every field absent but gives no record. A string where
// the type number belongs fails the read, null counts as absent, and one bad element fails a whole
// vector.
TEST(AutofillEntries, EveryKeyIsOptionalAndWrongTypesFailTheRead) {
    const auto empty = json::read<AutofillEntry>(json::Value::object());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(AutofillReader::record(*empty, "v")); // no data object
    EXPECT_FALSE(json::read<AutofillEntry>(json::Value{{"type", "1"}}));
    EXPECT_TRUE(json::read<AutofillEntry>(json::Value{{"type", nullptr}}));
    EXPECT_FALSE(json::read<ZorvexAutofillEntry>(json::Value{{"vaultId", 42}}));
    EXPECT_FALSE(json::read<std::vector<AutofillEntry>>(json::Value::array({json::Value::object(), 3})));
}

TEST(AutofillReader, WhereThePasswordComesFrom) {
    const std::string sealedPw = sealField("s3cret", passwordKey);
    struct Case {
        const char* what;
        json::Value data;
        bool hasRecord;
        std::optional<std::string> password;
    } cases[] = {
        {"plain password, not marked plain", {{"password", "hunter2"}}, false, std::nullopt},
        {"plain password marked plain", {{"password", "hunter2"}, {"isDecrypted", "true"}}, true, "hunter2"},
        {"sealed password", {{"password", sealedPw}}, true, "s3cret"},
        {"TRUE in capitals: sealed", {{"password", sealedPw}, {"isDecrypted", "TRUE"}}, true, "s3cret"},
        {"boolean true: sealed", {{"password", "hunter2"}, {"isDecrypted", true}}, false, std::nullopt},
        {"empty password, the pin", {{"password", ""}, {"pin", "1234"}, {"isDecrypted", "true"}}, true, "1234"},
        {"the cvc before the pin", {{"cvc", "999"}, {"pin", "1234"}, {"isDecrypted", "true"}}, true, "999"},
        {"a pin written as a number", {{"pin", 1234}, {"isDecrypted", "true"}}, false, std::nullopt},
        {"an empty password only", {{"password", ""}, {"isDecrypted", "true"}}, false, std::nullopt},
        {"nothing to fill", {{"username", "bob"}}, false, std::nullopt},
        {"sealed with another key", {{"password", sealField("x", Bytes(32, 1))}}, false, std::nullopt},
    };
    // Only the exact string "true" marks values as plain: with "TRUE" the sealed password is still
    // opened. With boolean true, the plain "hunter2" fails to open and the record is dropped. An
    // empty password falls through to the pin, and a cvc is taken before a pin. A numeric pin, an
    // empty password alone, or a value sealed with another key leaves nothing to fill.
    for (const auto& c : cases) {
        const auto record = readCloud(c.data);
        ASSERT_EQ(record.has_value(), c.hasRecord) << c.what;
        if (record) {
            EXPECT_SECRET_EQ(test::secretText(record->password), c.password) << c.what;
            // No case here carries resolvePassword, so no record asks the server.
            EXPECT_FALSE(record->requiresServer) << c.what;
        }
    }
    // Data text that parses to an array, or does not parse at all, gives no record.
    EXPECT_FALSE(AutofillReader::record(cloudEntry(json::Value::object(), {{"data", "[1]"}}), "v"));
    EXPECT_FALSE(AutofillReader::record(cloudEntry(json::Value::object(), {{"data", "not json"}}), "v"));
}

// A non-empty resolvePassword marks the record server-held. Password and one-time URI stay unset
// even though the URI parts are complete and marked plain, while the sealed password text is kept
// unchanged for the server.
TEST(AutofillReader, PasswordsHeldByTheServer) {
    const std::string sealedPw = sealField("s3cret", passwordKey);
    const auto held = readCloud({{"resolvePassword", "srv-1"},
                                 {"password", sealedPw},
                                 {"isDecrypted", "true"},
                                 {"key", "JBSWY3DP"},
                                 {"size", "6"},
                                 {"counter", "30"},
                                 {"algo", "SHA1"},
                                 {"account", "a"},
                                 {"app", "b"}});
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->requiresServer);
    EXPECT_EQ(held->resolveEntryId, "srv-1");
    EXPECT_FALSE(held->password);
    EXPECT_FALSE(held->totpUri);
    EXPECT_EQ(held->sealedPassword, sealedPw);

    // A plain password beside the resolve id still gives a record, but no sealedPassword.
    const auto plainBeside = readCloud({{"resolvePassword", "srv-2"}, {"password", "plain"}});
    ASSERT_TRUE(plainBeside);
    EXPECT_FALSE(plainBeside->sealedPassword);
    // The id alone is enough for a record, since the server supplies what is filled.
    const auto nothingElse = readCloud({{"resolvePassword", "srv-3"}});
    ASSERT_TRUE(nothingElse);
    EXPECT_TRUE(nothingElse->requiresServer);

    EXPECT_FALSE(readCloud({{"resolvePassword", ""}})); // empty: not server-held, and nothing to fill
}

// With no password, the six parts build the otpauth URI in the order label app:account, then
// secret, algorithm, digits from size, period from counter, and issuer from app. The key is sealed
// here, so it is opened like a password.
TEST(AutofillReader, OneTimePasswordUris) {
    const json::Value parts{{"key", sealField("JBFHX9CSUMMI2IFV", passwordKey)},
                            {"size", "6"},
                            {"counter", "30"},
                            {"algo", "SHA1"},
                            {"account", "alice"},
                            {"app", "Acme"}};
    const auto built = readCloud(parts);
    ASSERT_TRUE(built);
    EXPECT_FALSE(built->password);
    EXPECT_SECRET_EQ(test::secretText(built->totpUri),
                     "otpauth://totp/Acme:alice?secret=JBFHX9CSUMMI2IFV&algorithm=SHA1&digits=6&period=30&issuer=Acme");
    // The URI alone counts as a one-time code.
    EXPECT_TRUE(built->hasOneTimeCode());

    // Dropping any one part builds no URI, and with no password either, the entry gives no record.
    for (const char* missing : {"size", "counter", "algo", "account", "app", "key"}) {
        json::Value data = parts;
        data.erase(missing);
        EXPECT_FALSE(readCloud(data)) << missing;
    }
    json::Value emptyParts = parts;
    // An empty part is still present, so the URI is built.
    emptyParts["algo"] = "";
    EXPECT_TRUE(readCloud(emptyParts));
    json::Value unopened = parts;
    unopened["key"] = "JBFHX9CSUMMI2IFV"; // plain, but not marked plain
    EXPECT_FALSE(readCloud(unopened));
    // Once marked plain, the key is used as it stands.
    unopened["isDecrypted"] = "true";
    EXPECT_TRUE(readCloud(unopened));

    const auto given = readCloud({{"url", "OTPAUTH://TOTP/X?secret=ABC"}, {"key", "ignored"}});
    ASSERT_TRUE(given);
    EXPECT_SECRET_EQ(test::secretText(given->totpUri), "OTPAUTH://TOTP/X?secret=ABC");
    // A web address under "url" is not an error: the parts are used.
    json::Value withSite = parts;
    withSite["url"] = "https://acme.example";
    EXPECT_TRUE(readCloud(withSite)->totpUri->view().starts_with("otpauth://totp/Acme:alice?"));
}

// App and account are percent-encoded as URI components, so &, ?, #, spaces, + and % cannot break
// the label or the query, and non-ASCII text decodes back unchanged.
TEST(AutofillReader, LabelAndIssuerAreEncodedSoTheyReadBack) {
    struct Case {
        const char* app;
        const char* account;
    } cases[] = {{"AT&T", "me"}, {"Bank", "who?#x=1"}, {"My Bank", "a b+c%"}, {"\u00c9cole", "\u00e9l\u00e8ve"}};
    for (const auto& c : cases) {
        const auto record = readCloud({{"key", "JBSWY3DP"},
                                       {"isDecrypted", "true"},
                                       {"size", "6"},
                                       {"counter", "30"},
                                       {"algo", "SHA1"},
                                       {"account", c.account},
                                       {"app", c.app}});
        ASSERT_TRUE(record && record->totpUri) << c.app;
        const std::string uri(record->totpUri->view());
        // otpauth://totp/<issuer>:<account>?secret=..&issuer=<issuer>: no raw delimiter inside the values.
        const auto query = uri.find('?');
        ASSERT_NE(query, std::string::npos);
        const std::string label = uri.substr(15, query - 15);
        EXPECT_EQ(uri.find('#'), std::string::npos) << c.app;
        // The first colon must split issuer from account, so neither encoded value may keep a raw
        // colon.
        const auto colon = label.find(':');
        ASSERT_NE(colon, std::string::npos) << c.app;
        EXPECT_EQ(DartUri::decodeComponent(label.substr(0, colon)), c.app) << c.app;
        EXPECT_EQ(DartUri::decodeComponent(label.substr(colon + 1)), c.account) << c.app;
        const auto issuer = uri.rfind("&issuer=");
        // 8 is the length of "&issuer=", and the issuer comes last, so the rest of the URI is its
        // value.
        EXPECT_EQ(DartUri::decodeComponent(uri.substr(issuer + 8)), c.app) << c.app;
        // The first & after ? must be the one before algorithm, so the secret holds no raw &.
        EXPECT_EQ(uri.find("&", query), uri.find("&algorithm=")) << c.app;
    }
}

TEST(AutofillReader, DetailTexts) {
    // Each case gives the data object, entry overrides, the expected detail, and the username
    // expected on the record.
    struct Case {
        const char* what;
        json::Value data;
        json::Value entry;
        const char* detail;
        std::optional<std::string> username;
    } cases[] = {
        {"a login", {{"username", "bob"}}, {}, "bob", "bob"},
        {"an empty user name", {{"username", ""}}, {}, "No username", std::nullopt},
        {"a user name that is a number", {{"username", 5}, {"number", "4111"}}, {}, "No username", "4111"},
        {"a passkey entry", {{"username", "bob"}}, {{"subtype", 66}, {"username", ""}}, "No username", "bob"},
        {"a passkey entry with a name", {}, {{"subtype", 66}, {"username", "carol"}}, "carol", std::nullopt},
        {"a card",
         {{"cardNumberPlaceholder", "**** 4242"}, {"number", "4111111111111111"}},
         {{"name", "Visa"}},
         "Visa - Ending by 4242",
         "4111111111111111"},
        {"a card without number", {{"number", ""}}, {{"name", "Visa"}}, "Visa - No card number", std::nullopt},
        {"a card number of three", {{"number", "123"}}, {{"name", "Visa"}}, "Visa - Ending by 123", "123"},
        {"a bank account", {{"accountNumberController", "7"}}, {{"name", "Bank"}}, "Bank - Ending by 7", "7"},
        {"a bank account, two",
         {{"accountNumberController", "12345"}},
         {{"name", "Bank"}},
         "Bank - Ending by 45",
         "12345"},
        {"no account number",
         {{"accountNumberController", nullptr}},
         {{"name", "Bank"}},
         "Bank - No account number",
         std::nullopt},
        {"characters, not bytes",
         {{"number", "912\u00e9\U0001F469\u200D\U0001F4BB"}},
         {{"name", "C"}},
         "C - Ending by 12\u00e9\U0001F469\u200D\U0001F4BB",
         "912\u00e9\U0001F469\u200D\U0001F4BB"},
        {"nothing", {}, {}, "No username", std::nullopt},
    };
    for (const auto& c : cases) {
        // Cases written with {} hold null; an empty object is used instead. The loop adds a plain
        // password so every case gives a record.
        json::Value data = c.data.is_null() ? json::Value::object() : c.data;
        data["password"] = "pw";
        data["isDecrypted"] = "true";
        const auto record = readCloud(data, c.entry.is_null() ? json::Value::object() : c.entry);
        ASSERT_TRUE(record) << c.what;
        // For cards and bank accounts the detail is "<name> - Ending by <tail>". The tail is the
        // last four characters of the placeholder or number, e.g. "**** 4242" gives 4242, and the
        // last two of an account, e.g. "12345" gives 45. Characters are counted as the user sees
        // them, so the joined emoji sequence counts as one. Subtype 66 takes the detail from the
        // entry's username.
        EXPECT_EQ(record->detail, c.detail) << c.what;
        EXPECT_EQ(record->username, c.username) << c.what;
        // The description always appends the corvel label that cloudEntry sets.
        EXPECT_EQ(record->description, std::string(c.detail) + " - Acme (Personal)") << c.what;
    }
}

// A trailing, non-empty " (...)" group splits the label into workspace and vault. Without one, the
// whole label is the workspace and the vault is empty. "Acme ()" drops its empty group, and
// "(Solo)" has no space before the parenthesis, so it stays whole.
TEST(AutofillReader, WorkspaceAndVaultFromTheLabel) {
    struct Case {
        json::Value label;
        const char* workspace;
        const char* vault;
    } cases[] = {
        {"Acme Corp (Personal)", "Acme Corp", "Personal"},
        {"Acme (Team) (Shared)", "Acme (Team)", "Shared"},
        {"Acme", "Acme", ""},
        {"Acme (Team", "Acme (Team", ""},
        {"Acme ()", "Acme", ""},
        {"(Solo)", "(Solo)", ""},
        {"", "", ""},
        {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        const auto record = readCloud({{"password", "pw"}, {"isDecrypted", "true"}}, {{"corvel", c.label}});
        ASSERT_TRUE(record) << c.label;
        EXPECT_EQ(record->workspace, c.workspace) << c.label;
        EXPECT_EQ(record->vault, c.vault) << c.label;
        const bool noLabel = c.label.is_null() || c.label == "";
        // A missing or empty label reads as "Unknown workspace" in the description.
        EXPECT_EQ(record->description,
                  "No username - " + (noLabel ? std::string("Unknown workspace") : c.label.get<std::string>()));
    }
}

TEST(AutofillReader, RecordFields) {
    // Built without readCloud so that id, url and corvel are absent and type, subtype and
    // imageName are set.
    const auto record = AutofillReader::record(
        *json::read<AutofillEntry>(json::Value{{"name", "Mail"},
                                               {"url", ""},
                                               {"type", 1},
                                               {"subtype", 2},
                                               {"imageName", "mail"},
                                               {"data", R"({"password":"pw","isDecrypted":"true"})"}}),
        "file-42");
    ASSERT_TRUE(record);
    // No id gives an empty entryId; the vault id always comes from the second argument.
    EXPECT_EQ(record->entryId, "");
    EXPECT_EQ(record->vaultId, "file-42");
    // An empty url gives no host.
    EXPECT_FALSE(record->host);
    EXPECT_EQ(record->iconDomain, ""); // the url unchanged when there is no icon domain
    EXPECT_EQ(record->type, 1);
    EXPECT_EQ(record->subtype, 2);
    EXPECT_EQ(record->imageName, "mail");
    EXPECT_FALSE(record->isZorvex);
    EXPECT_FALSE(record->serverOtp);
    EXPECT_FALSE(record->hasOneTimeCode());

    const auto withIcon =
        readCloud({{"password", "pw"}, {"isDecrypted", "true"}}, {{"iconCacheDomain", "icons.example"}});
    EXPECT_EQ(withIcon->iconDomain, "icons.example");
    EXPECT_EQ(withIcon->host, "mail.example.com");
    // A null url gives no icon domain at all, unlike the empty url above.
    const auto noUrl = readCloud({{"password", "pw"}, {"isDecrypted", "true"}}, {{"url", nullptr}});
    EXPECT_FALSE(noUrl->iconDomain);

    AutofillRecord made{.entryId = "17", .vaultId = "42", .name = "Mail", .username = "bob"};
    // identity joins five fields with "|", the fourth empty here, giving "17|42|Mail||bob".
    EXPECT_EQ(made.identity(), "17|42|Mail||bob");
    EXPECT_FALSE(made.requiresServer);
    EXPECT_FALSE(made.serverOtp);
    EXPECT_FALSE(made.resolveEntryId);
    EXPECT_FALSE(made.sealedPassword);
    // serverOtp alone makes hasOneTimeCode true, with no URI set.
    made.serverOtp = true;
    EXPECT_TRUE(made.hasOneTimeCode());
}

TEST(AutofillReader, ZorvexEntriesOpenOnlyPlainValues) {
    // Zorvex entries bring their own entryId and vaultId and take workspace and vault from the
    // "zorvex" label; no vault id is passed.
    auto zorvex = [](const json::Value& data) {
        return AutofillReader::record(*json::read<ZorvexAutofillEntry>(json::Value{{"entryId", "z1"},
                                                                                   {"vaultId", "zv"},
                                                                                   {"name", "Git"},
                                                                                   {"zorvex", "Home (Main)"},
                                                                                   {"data", *json::dump(data)}}));
    };
    const auto plain = zorvex({{"password", "pw"}, {"isDecrypted", "true"}});
    ASSERT_TRUE(plain);
    EXPECT_SECRET_EQ(test::secretText(plain->password), "pw");
    EXPECT_EQ(plain->entryId, "z1");
    EXPECT_EQ(plain->vaultId, "zv");
    EXPECT_TRUE(plain->isZorvex);
    EXPECT_EQ(plain->workspace, "Home");
    EXPECT_EQ(plain->vault, "Main");
    // The entry built here carries no password key, so a sealed password cannot open and no record
    // results, while a server-held one still does.
    EXPECT_FALSE(zorvex({{"password", sealField("pw", passwordKey)}}));
    EXPECT_TRUE(zorvex({{"resolvePassword", "srv"}})->requiresServer);
}
