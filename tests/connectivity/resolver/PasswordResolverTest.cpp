// Server-held passwords and one-time codes, fetched from a cloud or zorvex workspace server on 127.0.0.1.

#include <gtest/gtest.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/EntryWriter.h"
#include "autofill/connectivity/NetworkClock.h"
#include "autofill/connectivity/PasswordResolver.h"
#include "autofill/connectivity/SharedTokenSlot.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/store/WorkspaceCredentialStore.h"
#include "autofill/support/Base64.h"
#include "platform/dispatch/ThreadPoolQueue.h"
#include "tests/connectivity/ConnectivityFixture.h"
#include "tests/connectivity/ConnectivityTestSupport.h"
#include "tests/store/ProjectionAtStart.h"

using namespace keelfill;
using namespace keelfill::test;
using ResolverFailure = PasswordResolver::Failure;
using ResolverCase = PasswordResolver::Failure::Case;

namespace {

using keelfill::test::env;

// This key seals the cloud record's password; the cloud cases hand it back, base64 encoded, as the
// server's passwordKey so the seal can be opened.
const SecretBytes resolverPasswordKey(32, 0x42);

class ResolverTest : public ConnectivityFixture {
protected:
    void SetUp() override {
        ConnectivityFixture::SetUp();
        // W1 lists the high-security vaults V1 and HS; W-NOCRED lists V9 but has no credential;
        // W-NOAPI lists V8 with a credential that has no apiBase; Z1 is the zorvex workspace with
        // vault ZV.
        const json::Value spaces{
            {"business",
             {{{"id", "W1"},
               {"name", "Acme"},
               {"userId", "user-1"},
               {"vaults", {{{"id", "V1"}, {"isHighSecurity", true}}, {{"id", "HS"}, {"isHighSecurity", true}}}}},
              {{"id", "W-NOCRED"}, {"vaults", {{{"id", "V9"}}}}},
              {{"id", "W-NOAPI"}, {"vaults", {{{"id", "V8"}}}}}}},
            {"zorvex", {{{"id", "Z1"}, {"vaults", {{{"id", "ZV"}}}}}}}};
        // W1 and Z1 point at the test server with a fixed access token, which the request checks
        // later expect as the Bearer value.
        const json::Value credentials{
            {"workspaces",
             {{{"id", "W1"},
               {"apiBase", server.url("/api/")},
               {"accessToken", "SECRET-ACCESS"},
               {"workspaceKey", base64::encode(SecretBytes(32, 7))}},
              {{"id", "W-NOAPI"}, {"accessToken", "SECRET-ACCESS"}},
              {{"id", "Z1"}, {"kind", "zorvex"}, {"apiBase", server.url("/z/")}, {"accessToken", "SECRET-ACCESS"}}}}};
        writeSealed(env.root() / "global-autofill" / "spaces.wksp", spaces.dump(), testKey());
        writeSealed(env.root() / "global-autofill" / "credentials.wksp", credentials.dump(), testKey());
        // The source is built only after both files are written, with the same key that sealed
        // them.
        source = std::make_shared<AutofillSource>(SecretBytes(testKey()));
    }

    // The entry id holds a slash, so the request path shows whether it is escaped as one segment,
    // and the password is sealed with resolverPasswordKey.
    static AutofillRecord cloudRecord() {
        AutofillRecord r;
        r.entryId = "E/1";
        r.vaultId = "V1";
        r.name = "Bank";
        r.requiresServer = true;
        r.resolveEntryId = "E/1";
        r.sealedPassword = sealField("SECRET-bank-password", resolverPasswordKey);
        return r;
    }
    // A zorvex record carries no sealed password: the server's answer is the password itself.
    static AutofillRecord zorvexRecord() {
        AutofillRecord r;
        r.entryId = "ZE";
        r.vaultId = "ZV";
        r.isZorvex = true;
        r.requiresServer = true;
        r.resolveEntryId = "ZE";
        return r;
    }

    // Resolves through the fixture's source unless another is given, and blocks on the queues
    // until the callback delivers.
    PasswordResolver::Result resolve(const AutofillRecord& record,
                                     std::shared_ptr<const AutofillSource> from = nullptr) {
        auto s = from ? from : std::shared_ptr<const AutofillSource>(source);
        return await<PasswordResolver::Result>(
            queues, [&](auto done) { PasswordResolver::resolve(record, s, std::move(done)); });
    }

    // Turns a result into text for failure messages; a failure reads as "failure " plus its trace
    // word, which later tests compare exactly.
    static std::string show(const PasswordResolver::Result& r) {
        return r ? std::string("a password") : "failure " + r.error().trace();
    }

    Queues queues;
    WorkspaceServer server{certificates().signedPem, certificates().signedKey};
    std::shared_ptr<AutofillSource> source;
};

// E/1 appears as E%2F1, and the query asks for permission 5 with isCopy=true.
const std::string cloudPath = "/api/vaults/V1/entries/E%2F1/password-key-permission?permission=5&isCopy=true";
const std::string zorvexPath = "/z/connections/partial/ZE/sensitive-data/resolved-overrides";

// Each failure maps to a user message and a shorter trace word; refused with an empty text falls
// back to the default message, while a non-empty text replaces it.
TEST(PasswordResolverTextsTest, MessagesAndTraceWords) {
    const struct {
        ResolverFailure failure;
        const char* message;
        const char* trace;
    } cases[] = {
        {ResolverFailure::refused(), "The server refused to reveal this password.", "refused"},
        {ResolverFailure::refused(""), "The server refused to reveal this password.", "refused"},
        {ResolverFailure::refused("Blocked by policy"), "Blocked by policy", "refused"},
        {ResolverFailure::server(500), "The server could not provide the password (500).", "server 500"},
        {ResolverFailure::offline(),
         "This entry is in a high security vault. Its password is fetched from the server, which needs a connection.",
         "offline"},
        {ResolverFailure::sessionExpired(),
         "This workspace's session has expired. Open Velloran Password Manager, sign in, then try again.",
         "session expired"},
        {ResolverFailure::unreadable(), "The password of this entry could not be read.", "unreadable"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure.message(), c.message);
        EXPECT_EQ(c.failure.trace(), c.trace);
    }
    // Slash, space and non-ASCII bytes are percent-encoded (é as its two UTF-8 bytes C3 A9), while
    // unreserved characters and sub-delimiters pass through unchanged.
    EXPECT_EQ(PasswordResolver::escape("a/b c\u00e9!$&'()*+,;=:@-._~"), "a%2Fb%20c%C3%A9!$&'()*+,;=:@-._~");
}

TEST_F(ResolverTest, CloudAnswers) {
    const std::string key = base64::encode(resolverPasswordKey);
    // The key field is matched in either case; an empty key, a key that does not open the seal (32
    // bytes of 1), a non-text key or a non-object body are unreadable; 401 means an expired
    // session, 403 refused, 500 and 302 a server failure with that status, and a closed or garbled
    // connection offline.
    const struct {
        json::Value rule;
        std::optional<ResolverFailure::Case> failure;
        std::optional<int> status;
    } cases[] = {
        {rule("GET", cloudPath, 200, json::Value{{"passwordKey", key}}.dump()), std::nullopt, {}},
        {rule("GET", cloudPath, 200, json::Value{{"PasswordKey", key}}.dump()), std::nullopt, {}},
        {rule("GET", cloudPath, 200, json::Value{{"passwordKey", ""}}.dump()), ResolverCase::unreadable, {}},
        {rule("GET", cloudPath, 200, json::Value{{"passwordKey", base64::encode(SecretBytes(32, 1))}}.dump()),
         ResolverCase::unreadable,
         {}},
        {rule("GET", cloudPath, 200, json::Value{{"passwordKey", 5}}.dump()), ResolverCase::unreadable, {}},
        {rule("GET", cloudPath, 200, "[]"), ResolverCase::unreadable, {}},
        {rule("GET", cloudPath, 401), ResolverCase::sessionExpired, {}},
        {rule("GET", cloudPath, 403, "{\"error\":\"x\"}"), ResolverCase::refused, {}},
        {rule("GET", cloudPath, 500), ResolverCase::server, 500},
        {rule("GET", cloudPath, 302), ResolverCase::server, 302},
        {json::Value{{"method", "GET"}, {"path", cloudPath}, {"action", "close"}}, ResolverCase::offline, {}},
        {json::Value{{"method", "GET"}, {"path", cloudPath}, {"action", "raw"}, {"raw", "x\n"}},
         ResolverCase::offline,
         {}},
    };
    for (const auto& c : cases) {
        // Each case replaces the rules, so only its own answer is served.
        server.setRules(json::Value::array({c.rule}));
        const auto result = resolve(cloudRecord());
        if (!c.failure) {
            ASSERT_TRUE(result) << c.rule.dump() << ": " << show(result);
            EXPECT_TRUE(result->view() == "SECRET-bank-password");
        } else {
            ASSERT_FALSE(result) << c.rule.dump();
            EXPECT_EQ(result.error().kind, *c.failure) << c.rule.dump();
            // No failure here carries text, not even the 403 whose body holds an error field.
            EXPECT_FALSE(result.error().text) << "a 403 carries no text";
            if (c.status) {
                EXPECT_EQ(result.error().status, *c.status);
            }
        }
    }
    // Requests pile up across all the cases, so every one of them is checked for the same path,
    // headers and empty body.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, cloudPath) << "the entry id is one escaped path segment";
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ(request.header("authorization"), "Bearer SECRET-ACCESS");
        EXPECT_TRUE(request.body.empty());
    }
}

TEST_F(ResolverTest, ZorvexAnswers) {
    // Builds the zorvex envelope: result 1 with data as JSON text whose own data object holds the
    // fields to pick from.
    const auto wrap = [](const json::Value& inner) {
        return json::Value{{"result", 1}, {"data", json::Value{{"data", inner}}.dump()}}.dump();
    };
    // A winbox password is preferred over credentials, and credentials over the password item; a
    // value may sit under sensitiveData; an empty first pick is not replaced but fails; keys match
    // in any case; only a numeric result of 1 counts as success, so text, a flag or no result is
    // refused; data must be JSON text around an inner object.
    const struct {
        const char* name;
        std::string body;
        std::optional<std::string> password;
        std::optional<ResolverFailure> failure;
    } cases[] = {
        {"credentials password", wrap({{"credentials", {{"password", "SECRET-c"}}}}), "SECRET-c", {}},
        {"winbox password first",
         wrap({{"winboxConfiguration", {{"password", "SECRET-w"}}}, {"credentials", {{"password", "SECRET-c"}}}}),
         "SECRET-w",
         {}},
        {"winbox without password, sensitive data under credentials",
         wrap({{"winboxConfiguration", {{"user", "u"}}},
               {"credentials", {{"password", {{"sensitiveData", "SECRET-s"}}}}}}),
         "SECRET-s",
         {}},
        {"only a password item", wrap({{"passwordItem", "SECRET-p"}}), "SECRET-p", {}},
        {"password item as sensitive data",
         wrap({{"passwordItem", {{"SensitiveData", "SECRET-p2"}}}}),
         "SECRET-p2",
         {}},
        {"credentials without password fall back to the item",
         wrap({{"credentials", {{"user", "u"}}}, {"passwordItem", "SECRET-p"}}),
         "SECRET-p",
         {}},
        {"an empty candidate is not replaced",
         wrap({{"winboxConfiguration", {{"password", ""}}}, {"passwordItem", "x"}}),
         {},
         ResolverFailure::unreadable()},
        {"keys in any case",
         json::Value{{"Result", 1},
                     {"Data", json::Value{{"DATA", {{"Credentials", {{"PASSWORD", "SECRET-k"}}}}}}.dump()}}
             .dump(),
         "SECRET-k",
         {}},
        {"result 1.0",
         json::Value{{"result", 1.0}, {"data", json::Value{{"data", {{"passwordItem", "SECRET-f"}}}}.dump()}}.dump(),
         "SECRET-f",
         {}},
        {"refused with a message",
         R"({"result":0,"errorMessage":"Access denied by policy"})",
         {},
         ResolverFailure::refused("Access denied by policy")},
        {"refused without a message", R"({"result":2})", {}, ResolverFailure::refused()},
        {"no result", R"({"data":"{}"})", {}, ResolverFailure::refused()},
        {"result as text", R"({"result":"1","errorMessage":"no"})", {}, ResolverFailure::refused("no")},
        {"result as a flag", R"({"result":true})", {}, ResolverFailure::refused()},
        {"data not text", R"({"result":1,"data":{"data":{"passwordItem":"x"}}})", {}, ResolverFailure::unreadable()},
        {"data not JSON", R"({"result":1,"data":"nope"})", {}, ResolverFailure::unreadable()},
        {"inner data not an object", R"({"result":1,"data":"{\"data\":\"x\"}"})", {}, ResolverFailure::unreadable()},
        {"nothing to pick", wrap({{"other", 1}}), {}, ResolverFailure::unreadable()},
        {"not an object", "[1]", {}, ResolverFailure::unreadable()},
    };
    for (const auto& c : cases) {
        // Each case sets the answer to the one zorvex path afresh.
        server.answer("POST", zorvexPath, 200, c.body);
        const auto result = resolve(zorvexRecord());
        if (c.password) {
            ASSERT_TRUE(result) << c.name << ": " << show(result);
            EXPECT_TRUE(result->view() == *c.password) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().kind, c.failure->kind) << c.name;
            EXPECT_EQ(result.error().message(), c.failure->message()) << c.name;
        }
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The zorvex ask is a POST whose body is an empty JSON object.
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer SECRET-ACCESS");
}

TEST_F(ResolverTest, WhatIsCheckedBeforeAskingTheServer) {
    // A catch-all rule answers 200 on every path, so any request sent would be recorded and fail
    // the final check.
    server.setRules(json::Value::array({json::Value{{"pathPrefix", "/"}, {"status", 200}, {"body", "{}"}}}));
    auto notServerHeld = cloudRecord();
    notServerHeld.requiresServer = false;
    auto noEntry = cloudRecord();
    noEntry.resolveEntryId = "";
    auto noVault = cloudRecord();
    noVault.vaultId = "";
    auto noSeal = cloudRecord();
    noSeal.sealedPassword.reset();
    auto unknownVault = cloudRecord();
    unknownVault.vaultId = "V-UNKNOWN";
    auto noCredential = cloudRecord();
    noCredential.vaultId = "V9";
    auto noApiBase = cloudRecord();
    noApiBase.vaultId = "V8";
    // Missing entry, vault, container key or seal makes the failure unreadable, while a vault that
    // no workspace lists, or a workspace without a usable credential, is reported as an expired
    // session.
    const struct {
        const char* name;
        AutofillRecord record;
        ResolverCase failure;
        bool keyless = false;
    } cases[] = {
        {"not held by the server", notServerHeld, ResolverCase::unreadable},
        {"no entry to ask for", noEntry, ResolverCase::unreadable},
        {"no vault", noVault, ResolverCase::unreadable},
        {"no container key", cloudRecord(), ResolverCase::unreadable, true},
        {"a vault no workspace lists", unknownVault, ResolverCase::sessionExpired},
        {"a workspace without a credential", noCredential, ResolverCase::sessionExpired},
        {"a credential without an API base", noApiBase, ResolverCase::sessionExpired},
        {"no sealed password to open", noSeal, ResolverCase::unreadable},
    };
    // A source with no key cannot open the sealed files, standing for a missing container key.
    const auto keyless = std::make_shared<AutofillSource>(std::nullopt);
    for (const auto& c : cases) {
        const auto result = resolve(c.record, c.keyless ? keyless : nullptr);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.failure) << c.name;
    }
    EXPECT_TRUE(server.requests().empty());
    // The only trace lines come from the token lookup; the resolver writes none of its own.
    for (const auto& line : queues.trace())
        EXPECT_EQ(line, "token: no shared slot, using the published token") << "the resolver traces nothing itself";
}

// The zorvex credential has a token slot and endpoint but no access token, so each resolve first
// refreshes the expired token stored in slot-z.
TEST_F(ResolverTest, TokenFailures) {
    useKeychain();
    const std::string expired =
        json::Value{{"accessToken", "SECRET-OLD"}, {"refreshToken", "SECRET-R"}, {"expiresAt", 1}}.dump();
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(expired.data()), expired.size());
    keychain->files().addGenericPassword(SharedTokenSlot::baseQuery("slot-z", true), bytes);
    const auto withCredential = [&](const json::Value& credential) {
        writeSealed(env.root() / "global-autofill" / "credentials.wksp",
                    json::Value{{"workspaces", {credential}}}.dump(), testKey());
    };
    json::Value base{{"id", "Z1"},
                     {"kind", "zorvex"},
                     {"apiBase", server.url("/z/")},
                     {"tokenSlot", "slot-z"},
                     {"tokenEndpoint", server.url("/token")},
                     {"clientId", "keelfill"}};
    // A 503 from the token endpoint is a server failure carrying its status, a refused grant or an
    // answer without a token is an expired session, and a keychain that is not available counts as
    // offline.
    const struct {
        const char* name;
        json::Value tokenRule;
        bool keychainFails;
        ResolverFailure failure;
    } cases[] = {
        {"token endpoint 503", rule("POST", "/token", 503), false, ResolverFailure::server(503)},
        {"grant refused", rule("POST", "/token", 400, R"({"error":"invalid_grant"})"), false,
         ResolverFailure::sessionExpired()},
        {"answer without a token", rule("POST", "/token", 200, "{}"), false, ResolverFailure::sessionExpired()},
        {"keychain failure", rule("POST", "/token", 200), true, ResolverFailure::offline()},
    };
    withCredential(base);
    for (const auto& c : cases) {
        server.setRules(json::Value::array({c.tokenRule}));
        // The script fails only reads of the slot-z account, and only in the keychain case;
        // returning nullopt leaves every other operation to the keychain as usual.
        keychain->script = [&](TestKeychain::Operation,
                               const platform::KeychainQuery& q) -> std::optional<platform::OSStatus> {
            if (c.keychainFails && q.account == "slot-z")
                return platform::errSecNotAvailable;
            return std::nullopt;
        };
        const auto result = resolve(zorvexRecord());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.failure.kind) << c.name;
        // Status is compared too, so the 503 must come through from the token step.
        EXPECT_EQ(result.error().status, c.failure.status) << c.name;
    }
    // The shared keychain is unset before the request paths are checked.
    platform::Keychain::setShared(nullptr);
    // Every request went to /token: no case got far enough to ask for the password.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/token");
}

TEST_F(ResolverTest, ANoNetworkFailureSaysSo) {
    writeSealed(env.root() / "global-autofill" / "credentials.wksp",
                json::Value{{"workspaces",
                             {{{"id", "Z1"},
                               {"kind", "zorvex"},
                               {"apiBase", "https://127.0.0.1:1/z/"},
                               {"accessToken", "SECRET-ACCESS"}}}}}
                    .dump(),
                testKey());
    const auto result = resolve(zorvexRecord());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "This entry is in a high security vault. Its password is fetched from the server, which needs a "
              "connection.");
}

TEST_F(ResolverTest, AnEntrySavedIntoAHighSecurityVaultIsResolvedWithTheKeyItWasSavedWith) {
    // Save a login into the high-security vault: the local record keeps only the sealed password.
    server.setRules(
        json::Value::array({json::Value{{"method", "PUT"}, {"pathPrefix", "/api/vaults/HS/"}, {"status", 201}}}));
    const auto credential = WorkspaceCredentialStore::credential("W1", testKey());
    ASSERT_TRUE(credential);
    const auto space = source->spaces().front().space;
    const auto saved = await<EntryWriter::SaveResult>(queues, [&](auto done) {
        EntryWriter::save(EntryWriter::Draft{"Bank", "bank.example", "alice", SecretString("SECRET-h1gh"), "HS",
                                             "Vault", std::nullopt, std::nullopt},
                          space, SpaceKind::cloud, *credential, SecretBytes(testKey()), std::move(done));
    });
    ASSERT_TRUE(saved);
    const std::string sentKey = server.requests().at(0).json()["metadata"]["passwordKey"];

    // The picker would find it in the store and ask the server, which hands the entry's password key back.
    source->invalidate();
    ASSERT_EQ(source->records().size(), 1u);
    const auto record = source->records().front();
    ASSERT_TRUE(record.requiresServer);
    // The server answers the record's own resolve id with the key that was sent at save time,
    // which must open the sealed password kept locally.
    server.answer(
        "GET", "/api/vaults/HS/entries/" + *record.resolveEntryId + "/password-key-permission?permission=5&isCopy=true",
        200, json::Value{{"passwordKey", sentKey}}.dump());
    const auto result = resolve(record);
    ASSERT_TRUE(result) << show(result);
    EXPECT_TRUE(result->view() == "SECRET-h1gh");
}

TEST_F(ResolverTest, NetworkWorkRunsOnWorkersAndTheResultArrivesOnTheMainQueue) {
    // A two-worker pool becomes the utility queue, so network work runs off the test thread while
    // the callback must come back on the main queue.
    platform::setUtilityQueue(std::make_shared<platform::ThreadPoolQueue>(2));
    server.answer("GET", cloudPath, 200, json::Value{{"passwordKey", base64::encode(resolverPasswordKey)}}.dump());
    std::optional<PasswordResolver::Result> result;
    std::thread::id deliveredOn;
    PasswordResolver::resolve(cloudRecord(), source, [&](PasswordResolver::Result r) {
        deliveredOn = std::this_thread::get_id();
        result = std::move(r);
    });
    // The callback has not run when resolve returns: nothing is answered on the caller's stack.
    EXPECT_FALSE(result) << "nothing is answered on the caller's stack";
    // The main queue is drained until the result lands, and the callback's thread must be this
    // test thread.
    ASSERT_TRUE(queues.queue().runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    ASSERT_TRUE(*result);
    EXPECT_TRUE((*result)->view() == "SECRET-bank-password");
    // The fixture's own queue is restored as the utility queue for the tests that follow.
    platform::setUtilityQueue(queues.shared());
}

// ---- one-time codes of zorvex entries

TEST_F(ResolverTest, OneTimeCodes) {
    // The code path is built from entryId, escaped as ZE%2F2, and not from resolveEntryId, which
    // stays "ZE".
    const std::string path = "/z/resolve-otp/ZE%2F2";
    auto record = zorvexRecord();
    record.entryId = "ZE/2";
    record.serverOtp = true;
    // Unlike passwords, a missing result or a text result counts as success; remaining seconds
    // default to 0, and 12.9 becomes 12; the code key matches in any case; data must be an object
    // and not text, and an empty code is unreadable.
    const struct {
        const char* name;
        std::string body;
        std::optional<std::pair<std::string, std::int64_t>> code;
        std::optional<ResolverFailure> failure;
    } cases[] = {
        {"code",
         R"({"result":1,"data":{"code":"123456","remainingSeconds":17}})",
         std::pair{std::string("123456"), 17},
         {}},
        {"no result counts as success",
         R"({"data":{"code":"654321","remainingSeconds":3}})",
         std::pair{std::string("654321"), 3},
         {}},
        {"result as text counts as success",
         R"({"result":"0","data":{"code":"1"}})",
         std::pair{std::string("1"), 0},
         {}},
        {"no remaining seconds", R"({"result":1,"data":{"code":"111111"}})", std::pair{std::string("111111"), 0}, {}},
        {"fractional seconds",
         R"({"result":1,"data":{"Code":"222222","remainingSeconds":12.9}})",
         std::pair{std::string("222222"), 12},
         {}},
        {"refused", R"({"result":0,"errorMessage":"OTP disabled"})", {}, ResolverFailure::refused("OTP disabled")},
        {"data as text", R"({"result":1,"data":"{\"code\":\"1\"}"})", {}, ResolverFailure::unreadable()},
        {"empty code", R"({"result":1,"data":{"code":""}})", {}, ResolverFailure::unreadable()},
        {"not an object", R"("code")", {}, ResolverFailure::unreadable()},
    };
    for (const auto& c : cases) {
        server.answer("POST", path, 200, c.body);
        const auto result = await<PasswordResolver::OneTimeCodeResult>(
            queues, [&](auto done) { PasswordResolver::oneTimeCode(record, source, std::move(done)); });
        if (c.code) {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(str(result->code), c.code->first) << c.name;
            EXPECT_EQ(result->remainingSeconds, c.code->second) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().kind, c.failure->kind) << c.name;
            EXPECT_EQ(result.error().message(), c.failure->message()) << c.name;
        }
    }
    // The code request is sent with an empty JSON object as its body.
    EXPECT_EQ(server.requests().at(0).body, "{}");

    // Cloud workspaces hold no such codes; a record that is not marked asks nothing.
    auto cloud = cloudRecord();
    cloud.serverOtp = true;
    auto unmarked = record;
    unmarked.serverOtp = false;
    server.clearRequests();
    // A cloud record marked for codes fails as an expired session and an unmarked zorvex record as
    // unreadable, and neither sends a request.
    for (const auto& [r, kind] :
         {std::pair{cloud, ResolverCase::sessionExpired}, std::pair{unmarked, ResolverCase::unreadable}}) {
        const auto result = await<PasswordResolver::OneTimeCodeResult>(
            queues, [&](auto done) { PasswordResolver::oneTimeCode(r, source, std::move(done)); });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, kind);
    }
    EXPECT_TRUE(server.requests().empty());
}

// Blocks on the queues until the one-time code arrives.
PasswordResolver::OneTimeCodeResult oneTimeCodeOf(Queues& queues, const AutofillRecord& record,
                                                  const std::shared_ptr<AutofillSource>& source) {
    return await<PasswordResolver::OneTimeCodeResult>(
        queues, [&](auto done) { PasswordResolver::oneTimeCode(record, source, std::move(done)); });
}

// An identifier that would address the collection around the entry ("", "." or "..") makes an address that cannot
// be formed, and so does a clear-text API base: nothing is sent, on the wire or in the clear.
TEST_F(ResolverTest, OnlyHttpsAndIdentifiersThatNameOneEntry) {
    server.setRules(json::Value::array({json::Value{{"pathPrefix", "/"}, {"status", 200}, {"body", "{}"}}}));
    // The spaces file now lists vaults named "." and "..", so lookup succeeds and only the address
    // check can stop them; the source is rebuilt to read the new file.
    const json::Value spaces{
        {"business", {{{"id", "W1"}, {"vaults", {{{"id", "V1"}}, {{"id", "."}}, {{"id", ".."}}}}}}},
        {"zorvex", {{{"id", "Z1"}, {"vaults", {{{"id", "ZV"}}}}}}}};
    writeSealed(env.root() / "global-autofill" / "spaces.wksp", spaces.dump(), testKey());
    source = std::make_shared<AutofillSource>(SecretBytes(testKey()));

    auto dotVault = cloudRecord();
    dotVault.vaultId = ".";
    auto dotDotVault = cloudRecord();
    dotDotVault.vaultId = "..";
    auto dotEntry = cloudRecord();
    dotEntry.resolveEntryId = ".";
    auto dotDotZorvex = zorvexRecord();
    dotDotZorvex.resolveEntryId = "..";
    // Each dotted vault or entry id fails as unreadable without a request.
    for (const auto& record : {dotVault, dotDotVault, dotEntry, dotDotZorvex}) {
        const auto result = resolve(record);
        EXPECT_EQ(show(result), "failure unreadable") << record.vaultId << " " << *record.resolveEntryId;
    }
    auto dotDotCode = zorvexRecord();
    dotDotCode.entryId = "..";
    dotDotCode.serverOtp = true;
    // A ".." entry id for a code fails as an expired session instead.
    const auto code = oneTimeCodeOf(queues, dotDotCode, source);
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().kind, ResolverCase::sessionExpired);
    EXPECT_TRUE(server.requests().empty());

    PlainListener clearText;
    // Both workspaces now point at a plain listener, which only records whether anyone connected.
    const json::Value credentials{
        {"workspaces",
         {{{"id", "W1"}, {"apiBase", clearText.url("/api/")}, {"accessToken", "SECRET-ACCESS"}},
          {{"id", "Z1"}, {"kind", "zorvex"}, {"apiBase", clearText.url("/z/")}, {"accessToken", "SECRET-ACCESS"}}}}};
    writeSealed(env.root() / "global-autofill" / "credentials.wksp", credentials.dump(), testKey());
    EXPECT_EQ(show(resolve(cloudRecord())), "failure unreadable");
    EXPECT_EQ(show(resolve(zorvexRecord())), "failure unreadable");
    auto zorvexCode = zorvexRecord();
    zorvexCode.serverOtp = true;
    const auto clearCode = oneTimeCodeOf(queues, zorvexCode, source);
    ASSERT_FALSE(clearCode);
    EXPECT_EQ(clearCode.error().kind, ResolverCase::sessionExpired);
    // Both resolves fail as unreadable and the code as an expired session, and the clear-text
    // listener never saw a connection.
    EXPECT_FALSE(clearText.wasContacted()) << "a token or a password was sent in clear text";
}

} // namespace
