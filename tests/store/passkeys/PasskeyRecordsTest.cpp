/*
 * Tests how PasskeyReader turns cloud and server-workspace entries into passkey records, how it
 * decodes credential ids, user handles and relying parties, and which passkeys AutofillSource
 * offers from sealed vault files. passkeyEntry gives one valid cloud entry that each case
 * overrides field by field. The Offered fixture writes three cloud passkeys and one server passkey
 * sealed with testKey() and then asks the source for passkeys by relying party, host and allow
 * list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/store/AutofillPaths.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/PasskeyReader.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;
using keelfill::test::projection;
using keelfill::test::testKey;

namespace {

using keelfill::test::env;

const char* uuidText = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The UUID's 32 hex digits taken in pairs, in order; the reader turns hyphenated UUID text of
// either case into these 16 bytes.
const Bytes uuidBytes = {0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x46, 0x9f,
                         0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e};

// Keys in extra replace the defaults, and a null value replaces them too, as the "no credential
// id" case relies on. "data" is JSON held as a string, with its relying party in mixed case.
json::Value passkeyEntry(json::Value extra = json::Value::object()) {
    json::Value entry{{"id", "p1"},
                      {"name", "Example"},
                      {"username", "alice"},
                      {"privateKey", "{\"Data\":\"QUJD\",\"Type\":1}"},
                      {"passkeyID", uuidText},
                      {"userHandle", "dXNlcg=="},
                      {"url", "example.com"},
                      {"corvel", "Acme (Personal)"},
                      {"passwordKey", "cGs="},
                      {"data", R"({"Credentials":{"PasskeyRpID":"Example.COM"}})"}};
    for (auto& [k, v] : extra.items())
        entry[k] = v;
    return entry;
}

// Reads the entry as a cloud AutofillEntry and dereferences the result unchecked, so every
// override must still give a readable entry.
std::optional<PasskeyRecord> cloud(json::Value extra = json::Value::object()) {
    return PasskeyReader::record(*json::read<AutofillEntry>(passkeyEntry(std::move(extra))));
}

// A cloud record has an empty vault id, takes its display name from the user name, stays sealed,
// carries its passwordKey as keys.password and gets a lower-cased relying party.
TEST(PasskeyReader, CloudRecord) {
    const auto record = cloud();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->entryId, "p1");
    EXPECT_EQ(record->vaultId, "");
    EXPECT_EQ(record->displayName, "alice");
    EXPECT_EQ(record->credentialId, uuidBytes);
    EXPECT_EQ(record->userHandle, (Bytes{'u', 's', 'e', 'r'}));
    EXPECT_SECRET_EQ(record->privateKey.view(), "{\"Data\":\"QUJD\",\"Type\":1}");
    EXPECT_FALSE(record->isDecrypted);
    ASSERT_TRUE(record->keys.password);
    EXPECT_EQ(record->keys.password->view(), "cGs=");
    EXPECT_EQ(record->host, "example.com");
    EXPECT_EQ(record->corvel, "Acme (Personal)");
    EXPECT_EQ(record->relyingParty, "example.com");
    EXPECT_EQ(record->id(), "p1||D4+tW9nLRp+hZXCGdyiVDg==");
}

// The server entry keeps its entry and vault ids and counts as decrypted. It gets no keys even
// though the base entry has a passwordKey, and it takes corvel from the "zorvex" field.
TEST(PasskeyReader, ZorvexRecordIsPlain) {
    json::Value entry = passkeyEntry({{"entryId", "z1"}, {"vaultId", "zv"}, {"zorvex", "Home (Main)"}});
    const auto record = PasskeyReader::record(*json::read<ZorvexAutofillEntry>(entry));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->entryId, "z1");
    EXPECT_EQ(record->vaultId, "zv");
    EXPECT_TRUE(record->isDecrypted);
    EXPECT_FALSE(record->keys.password || record->keys.sensitive || record->keys.personal);
    EXPECT_EQ(record->corvel, "Home (Main)");
}

// The last column is the expected credential id, and nullopt means no record at all. Cases that
// leave passkeyID unchanged expect uuidBytes only to show that a record was made. For example,
// "+/8=" and its base64url form "-_8" both give bytes FB FF.
TEST(PasskeyReader, RequiredValuesAndTheirDecoding) {
    struct Case {
        const char* what;
        json::Value extra;
        std::optional<Bytes> credentialId;
    } cases[] = {
        {"upper-case UUID", {{"passkeyID", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}, uuidBytes},
        {"standard base64", {{"passkeyID", "+/8="}}, Bytes{0xFB, 0xFF}},
        {"base64url without pads", {{"passkeyID", "-_8"}}, Bytes{0xFB, 0xFF}},
        {"a UUID without hyphens is base64",
         {{"passkeyID", "0f8fad5bd9cb469fa16570867728950e"}},
         *base64::decode("0f8fad5bd9cb469fa16570867728950e")},
        {"no credential id", {{"passkeyID", nullptr}}, std::nullopt},
        {"credential id that is no base64", {{"passkeyID", "!!!!"}}, std::nullopt},
        {"empty user handle", {{"userHandle", ""}}, std::nullopt},
        {"user handle that is no base64", {{"userHandle", "***"}}, std::nullopt},
        {"user handle in base64url", {{"userHandle", "dXNlcg"}}, uuidBytes},
        {"empty user name", {{"username", ""}}, std::nullopt},
        {"no private key", {{"privateKey", ""}}, std::nullopt},
        {"no data at all", {{"data", nullptr}}, uuidBytes},
    };
    for (const auto& c : cases) {
        const auto record = cloud(c.extra);
        ASSERT_EQ(record.has_value(), c.credentialId.has_value()) << c.what;
        if (record) {
            EXPECT_EQ(record->credentialId, *c.credentialId) << c.what;
        }
    }
}

// Only a Credentials object holding a non-empty string PasskeyRpID counts; it is lower-cased, É
// included. Credentials given as nested text, a top-level array, broken JSON and absent data give
// none.
TEST(PasskeyReader, RelyingPartyFromTheData) {
    struct Case {
        const char* data;
        std::optional<std::string> rp;
    } cases[] = {
        {R"({"Credentials":{"PasskeyRpID":"Example.COM"}})", "example.com"},
        {R"({"Credentials":"{\"PasskeyRpID\":\"example.com\"}"})", std::nullopt},
        {R"({"Credentials":{"PasskeyRpID":""}})", std::nullopt},
        {R"({"Credentials":{"PasskeyRpID":7}})", std::nullopt},
        {R"([{"Credentials":{"PasskeyRpID":"example.com"}}])", std::nullopt},
        {"broken", std::nullopt},
        {R"({"Credentials":{"PasskeyRpID":"\u00c9COLE.fr"}})", "\u00e9cole.fr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasskeyReader::relyingParty(std::string_view(c.data)), c.rp) << c.data;
    EXPECT_FALSE(PasskeyReader::relyingParty(std::nullopt));
}

// Passkeys offered through the source, over real sealed files.
class Offered : public ::testing::Test {
protected:
    // "named" has relying party example.com on an unrelated host. "byHost" and "otherHost" have
    // only hosts. The server entry has no data at all, so only its host "Shop.Example" can match.
    void SetUp() override {
        env.clear();
        auto entry = [](const char* id, const char* credentialId, std::optional<const char*> rp, const char* host) {
            json::Value data = json::Value::object();
            if (rp)
                data["Credentials"] = {{"PasskeyRpID", *rp}};
            return passkeyEntry({{"id", id}, {"passkeyID", credentialId}, {"url", host}, {"data", *json::dump(data)}});
        };
        const json::Value cloudEntries = json::Value::array({
            entry("named", "AQ==", "example.com", "unrelated.org"),
            entry("byHost", "Ag==", std::nullopt, "example.com"),
            entry("otherHost", "Aw==", std::nullopt, "myexample.com"),
        });
        keelfill::test::writeSealed(*AutofillPaths::vaultFile(AutofillPaths::Tree::cloudPasskeys, "u", "v"),
                                    *json::dump(cloudEntries), testKey());
        json::Value zorvex = passkeyEntry({{"entryId", "zorvexHost"}, {"passkeyID", "BA=="}, {"url", "Shop.Example"}});
        zorvex.erase("data");
        keelfill::test::writeSealed(*AutofillPaths::vaultFile(AutofillPaths::Tree::zorvexPasskeys, "u", "z"),
                                    *json::dump(json::Value::array({zorvex})), testKey());
    }

    // Returns the entry ids in the order the source offers them; an absent allow list means no
    // list.
    std::vector<std::string> offered(std::string_view rp, std::optional<std::vector<Bytes>> allowed = std::nullopt) {
        std::vector<std::string> ids;
        for (const auto& record : source.passkeys(rp, allowed))
            ids.push_back(record.entryId);
        return ids;
    }

    // Built when the fixture is constructed, before SetUp writes the files, yet passkeys() still
    // returns what SetUp wrote.
    AutofillSource source{testKey()};
};

using Ids = std::vector<std::string>;

// Cloud passkeys come first in file order, then the server one; a source with another key opens no
// file.
TEST_F(Offered, AllPasskeysCloudFirst) {
    Ids ids;
    for (const auto& record : source.passkeys())
        ids.push_back(record.entryId);
    EXPECT_EQ(ids, (Ids{"named", "byHost", "otherHost", "zorvexHost"}));
    EXPECT_TRUE(AutofillSource(testKey(0x12)).passkeys().empty());
}

// A passkey with a relying party is matched on that party alone, so "login.example.com" does not
// find "named". "byHost" is found there through its parent-domain host.
TEST_F(Offered, ByRelyingPartyThenByHost) {
    struct Case {
        const char* rp;
        Ids ids;
    } cases[] = {
        {"example.com", {"named"}}, // a named relying party hides the host matches
        {"EXAMPLE.com", {"named"}},
        {"login.example.com", {"byHost"}}, // a parent domain's passkey
        {"myexample.com", {"otherHost"}},
        {"xample.com", {}},
        {"shop.example", {"zorvexHost"}}, // hosts are lower-cased
        {"com", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered(c.rp), c.ids) << c.rp;
}

// Bytes 1, 2 and 3 are the credential ids of the three cloud entries. With a list, both
// relying-party and host matches for the asked party come back, "named" no longer hides "byHost",
// and ids outside the list are dropped.
TEST_F(Offered, AllowListsOfferOnlyForThisRelyingParty) {
    const Bytes named = {1}, byHost = {2}, otherHost = {3};
    struct Case {
        const char* rp;
        std::vector<Bytes> allowed;
        Ids ids;
    } cases[] = {
        {"example.com", {named, byHost, otherHost}, {"named", "byHost"}},
        {"login.example.com", {byHost}, {"byHost"}},
        {"example.com", {Bytes{9}}, {}}, // no fallback once a list is given
        {"evil.test", {byHost}, {}},     // a passkey without relying party is not handed to any site
        {"evil.test", {named}, {}},
        {"myexample.com", {byHost, otherHost}, {"otherHost"}},
        {"example.com", {}, {"named"}}, // an empty list is no list
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered(c.rp, c.allowed), c.ids) << c.rp;
}

} // namespace
