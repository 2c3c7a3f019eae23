// How saves fail: each failure with its user text, in the order the checks run, and what is sent meanwhile.

#include "autofill/connectivity/CorvelHash.h"
#include "autofill/connectivity/SharedTokenSlot.h"
#include "tests/connectivity/writer/WriterTestSupport.h"
#include "tests/store/ProjectionAtStart.h"

using namespace keelfill;
using namespace keelfill::test;
using Failure = EntryWriter::Failure;
using FailureCase = EntryWriter::Failure::Case;
using Tree = AutofillPaths::Tree;

namespace {

using keelfill::test::env;

// Each Failure case has fixed user text, and the three encryption failures share one sentence.
// server(code) puts the HTTP status in parentheses.
TEST(EntryWriterTextsTest, EveryFailureHasItsUserText) {
    const struct {
        Failure failure;
        const char* text;
    } cases[] = {
        {Failure::of(FailureCase::noVaultSelected),
         "No vault selected. Please choose a destination vault before saving."},
        {Failure::of(FailureCase::sessionExpired),
         "Your session with this workspace has expired. Open the Velloran Password Manager app to sign in again, "
         "then retry."},
        {Failure::of(FailureCase::noWorkspaceKey),
         "This workspace has no encryption key available. Open Velloran Password Manager, let it finish syncing, "
         "then retry."},
        {Failure::of(FailureCase::cannotGenerateKeys), "The entry could not be encrypted on this device."},
        {Failure::of(FailureCase::cannotSealPassword), "The entry could not be encrypted on this device."},
        {Failure::of(FailureCase::cannotSealConnection), "The entry could not be encrypted on this device."},
        {Failure::of(FailureCase::noApiBase),
         "This workspace has no server address available. Open Velloran Password Manager, then retry."},
        {Failure::of(FailureCase::badPayload), "The entry could not be prepared for sending."},
        {Failure::of(FailureCase::network), "The server could not be reached. Check your connection and try again."},
        {Failure::of(FailureCase::unexpectedResponse), "The server's answer could not be understood."},
        {Failure::server(401), "The server refused the request (401)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.failure.message(), c.text);

    using Outcome = TokenRefresh::Outcome;
    EXPECT_EQ(Failure::from(Outcome::server(503)), Failure::server(503));
    EXPECT_EQ(Failure::from(Outcome::signInRequired()), Failure::of(FailureCase::sessionExpired));
    EXPECT_EQ(Failure::from(Outcome::unreachable()), Failure::of(FailureCase::network));
    EXPECT_EQ(Failure::from(Outcome::unexpectedResponse()), Failure::of(FailureCase::unexpectedResponse));
    EXPECT_EQ(Failure::from(Outcome::token(SecretString("t"))), Failure::of(FailureCase::sessionExpired));
}

TEST(EntryWriterPiecesTest, JsonTextHighSecurityAndTheKeyTag) {
    // jsonText writes compact JSON. Text that is not valid UTF-8, like "\xff", yields "{}" rather
    // than an error.
    EXPECT_EQ(EntryWriter::jsonText(json::Value{{"a", nullptr}, {"b", 1}, {"c", {{"d", "e"}}}}),
              R"({"a":null,"b":1,"c":{"d":"e"}})");
    EXPECT_EQ(EntryWriter::jsonText(json::Value{{"bad", std::string("\xff")}}), "{}");
    // The arguments are given as user name, password and id, yet the output lists the keys
    // alphabetically: password, resolvePassword, username.
    EXPECT_EQ(EntryWriter::serverResolvedData("u", "", "ID"),
              R"({"password":"","resolvePassword":"ID","username":"u"})");

    AutofillSpace space;
    // With no vault list at all, every id counts as high security. Only a listed vault whose
    // isHighSecurity is set to false counts as not high security. An unset flag, an unlisted id,
    // and "" (matching no vault even though one vault has an empty id) all count as high.
    EXPECT_TRUE(EntryWriter::isHighSecurity(space, "V")) << "no vault list";
    AutofillVault open, flagged, unflagged, unnamed;
    open.id = "V";
    open.isHighSecurity = false;
    flagged.id = "H";
    flagged.isHighSecurity = true;
    unflagged.id = "U";
    unnamed.isHighSecurity = false;
    space.vaults = std::vector<AutofillVault>{unnamed, open, flagged, unflagged};
    EXPECT_FALSE(EntryWriter::isHighSecurity(space, "V"));
    EXPECT_TRUE(EntryWriter::isHighSecurity(space, "H"));
    EXPECT_TRUE(EntryWriter::isHighSecurity(space, "U")) << "no flag";
    EXPECT_TRUE(EntryWriter::isHighSecurity(space, "X")) << "not listed";
    EXPECT_TRUE(EntryWriter::isHighSecurity(space, "")) << "a vault without an id matches nothing";

    // A 32-byte key yields an 8-character tag ending in '=', while 16-byte and empty keys yield
    // none.
    const auto tag = CorvelHash::of(SecretBytes(32, 1));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->size(), 8u);
    EXPECT_EQ(tag->back(), '=');
    EXPECT_FALSE(CorvelHash::of(SecretBytes(16, 1)));
    EXPECT_FALSE(CorvelHash::of(SecretBytes()));
    // adding replaces the existing header when a tag can be made: it was set as "corvel-hash" and
    // is read back as "Corvel-Hash". Otherwise it leaves the old value in place.
    UrlRequest request(*Url::parse("https://example.com/"));
    request.setHeader("corvel-hash", "old");
    EXPECT_EQ(CorvelHash::adding(SecretBytes(32, 1), request).header("Corvel-Hash"), *tag);
    EXPECT_EQ(CorvelHash::adding(SecretBytes(16, 1), request).header("corvel-hash"), "old");
}

// The vault check runs before the token step. Both saves fail without a trace line, and the server
// records no request.
TEST_F(WriterTest, AnEmptyVaultFailsBeforeAnythingElse) {
    auto cred = credential(SpaceKind::cloud);
    cred.accessToken.reset(); // the token step would fail too, and trace
    EXPECT_EQ(save(draft(""), SpaceKind::cloud, cred).error(), Failure::of(FailureCase::noVaultSelected));
    EXPECT_EQ(savePasskey(passkeyDraft(""), SpaceKind::zorvex, cred), Failure::of(FailureCase::noVaultSelected));
    EXPECT_TRUE(queues.trace().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WriterTest, TokenFailuresBecomeSaveFailures) {
    useKeychain();
    const std::string slot = "slot-w";
    // Replaces the slot with tokens that expired 5 seconds before saveTime, so a save must refresh
    // before it can send.
    const auto putExpiredSlot = [&] {
        keychain->files().deleteGenericPassword(SharedTokenSlot::baseQuery(slot, false));
        const std::string text =
            json::Value{{"accessToken", "SECRET-OLD"}, {"refreshToken", "SECRET-R"}, {"expiresAt", saveTime - 5}}
                .dump();
        keychain->files().addGenericPassword(
            SharedTokenSlot::baseQuery(slot, true),
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // The cases, in order: no slot, so nothing to refresh with, giving sessionExpired. The
    // keychain refusing the slot gives network. The token endpoint answering 503 gives
    // server(503). An answer of "[]" gives unexpectedResponse.
    const struct {
        const char* name;
        json::Value tokenAnswer; // null: the keychain fails
        bool slotted;
        Failure failure;
    } cases[] = {
        {"nothing to sign in with", nullptr, false, Failure::of(FailureCase::sessionExpired)},
        {"keychain failure", nullptr, true, Failure::of(FailureCase::network)},
        {"token endpoint 503", rule("POST", "/token", 503, "down"), true, Failure::server(503)},
        {"token endpoint says nothing useful", rule("POST", "/token", 200, "[]"), true,
         Failure::of(FailureCase::unexpectedResponse)},
    };
    for (const auto& c : cases) {
        auto cred = credential(SpaceKind::cloud);
        cred.accessToken.reset();
        if (c.slotted) {
            cred.tokenSlot = slot;
            cred.tokenEndpoint = server.url("/token");
            cred.clientId = "keelfill";
            putExpiredSlot();
        }
        // The script runs for each keychain operation. Returning nullopt lets the operation
        // proceed, and only the keychain-failure case makes the slot's account fail.
        keychain->script = [&](TestKeychain::Operation,
                               const platform::KeychainQuery& q) -> std::optional<platform::OSStatus> {
            if (c.tokenAnswer.is_null() && c.slotted && q.account == slot)
                return platform::errSecNotAvailable;
            return std::nullopt;
        };
        if (!c.tokenAnswer.is_null())
            server.setRules(json::Value::array({c.tokenAnswer}));
        for (const auto kind : {SpaceKind::cloud, SpaceKind::zorvex}) {
            const auto saved = save(draft(), kind, cred);
            ASSERT_FALSE(saved) << c.name;
            EXPECT_EQ(saved.error(), c.failure) << c.name;
            // A login save's last trace line names the space kind; a passkey save's line does not.
            EXPECT_EQ(queues.trace().back(), std::string("save: no access token (kind=") +
                                                 (kind == SpaceKind::cloud ? "cloud" : "zorvex") + ")");
            EXPECT_EQ(savePasskey(passkeyDraft(), kind, cred), c.failure) << c.name;
            EXPECT_EQ(queues.trace().back(), "passkey save: no access token");
        }
    }
    platform::Keychain::setShared(nullptr);
    // Any request that reached the server went to /token, so no save was sent without an access
    // token.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/token") << "no save is sent without a token";
    EXPECT_FALSE(vaultFile(Tree::cloud, "V1"));
}

// Statuses 200 through 299 succeed, and 300 and above map to server(status). The refused line
// reports the body length: "nope" is 4 bytes, and {"error":1} is 11 bytes.
TEST_F(WriterTest, TheAnswerStatusDecides) {
    const struct {
        json::Value answer;
        std::optional<Failure> failure;
        std::string line;
    } cases[] = {
        {rule("POST", "/api/vaults/V1/entries", 200), std::nullopt, "save: 200 ok"},
        {rule("POST", "/api/vaults/V1/entries", 201), std::nullopt, "save: 201 ok"},
        {rule("POST", "/api/vaults/V1/entries", 299), std::nullopt, "save: 299 ok"},
        {rule("POST", "/api/vaults/V1/entries", 300), Failure::server(300),
         "save: 300 refused (0 byte body) /api/vaults/V1/entries"},
        {rule("POST", "/api/vaults/V1/entries", 401, "nope"), Failure::server(401),
         "save: 401 refused (4 byte body) /api/vaults/V1/entries"},
        {rule("POST", "/api/vaults/V1/entries", 403), Failure::server(403),
         "save: 403 refused (0 byte body) /api/vaults/V1/entries"},
        {rule("POST", "/api/vaults/V1/entries", 500, "{\"error\":1}"), Failure::server(500),
         "save: 500 refused (11 byte body) /api/vaults/V1/entries"},
        {json::Value{{"method", "POST"}, {"path", "/api/vaults/V1/entries"}, {"action", "raw"}, {"raw", "hi\n"}},
         Failure::of(FailureCase::unexpectedResponse), "save: non-HTTP response"},
        {json::Value{{"method", "POST"}, {"path", "/api/vaults/V1/entries"}, {"action", "close"}},
         Failure::of(FailureCase::network), "save: request failed \u2014 -1005"},
    };
    for (const auto& c : cases) {
        // Clearing the projection each round means a record left by an earlier success cannot
        // satisfy the check for this case.
        projection().clear();
        server.setRules(json::Value::array({c.answer}));
        const auto saved = save(draft(), SpaceKind::zorvex, credential(SpaceKind::zorvex));
        // Success becomes an empty optional, so success and failure compare against the same
        // field.
        EXPECT_EQ(saved ? std::optional<Failure>() : saved.error(), c.failure) << c.line;
        EXPECT_EQ(queues.trace().back(), c.line);
        EXPECT_EQ(vaultFile(Tree::zorvex, "V1").has_value(), !c.failure) << "a local record only after success";
        EXPECT_EQ(savePasskey(passkeyDraft(), SpaceKind::zorvex, credential(SpaceKind::zorvex)), c.failure);
    }

    // A server that is not there at all.
    auto cred = credential(SpaceKind::cloud);
    cred.apiBase = "https://127.0.0.1:1/api/";
    EXPECT_EQ(save(draft(), SpaceKind::cloud, cred).error(), Failure::of(FailureCase::network));
    EXPECT_EQ(queues.trace().back(), "save: request failed \u2014 -1004");
}

// Only the status of a save's answer counts: an accepted save with a body larger than any answer the session keeps
// is still a save, with its local record; a refused one reports the body's full length.
TEST_F(WriterTest, AnAnswerBodyOfAnySizeLeavesTheStatusToDecide) {
    // 1,048,577 repeats × 16 bytes = 16,777,232 bytes, the length the refused line below reports.
    constexpr int repeats = 1024 * 1024 + 1; // 16 bytes each: one byte more than 16 MiB
    const auto large = [&](int status) {
        // Cloud saves go out as PUT to a path under the vault's entries collection, hence the
        // prefix rule.
        return json::Value{{"method", "PUT"},
                           {"pathPrefix", "/api/vaults/V1/entries/"},
                           {"status", status},
                           {"bodyRepeat", {"0123456789abcdef", repeats}}};
    };
    server.setRules(json::Value::array({large(201)}));
    const auto saved = save(draft(), SpaceKind::cloud, credential(SpaceKind::cloud));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(queues.trace().back(), "save: 201 ok");
    const auto records = vaultFile(Tree::cloud, "V1");
    ASSERT_TRUE(records);
    // Exactly one local record is kept, even though the answer body exceeds 16 MiB.
    EXPECT_EQ(records->size(), 1u);
    EXPECT_EQ(savePasskey(passkeyDraft(), SpaceKind::cloud, credential(SpaceKind::cloud)), std::nullopt);

    server.setRules(json::Value::array({large(500)}));
    const auto refused = save(draft(), SpaceKind::cloud, credential(SpaceKind::cloud));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Failure::server(500));
    const auto line = queues.trace().back();
    EXPECT_TRUE(line.starts_with("save: 500 refused (16777232 byte body) /api/vaults/V1/entries/")) << line;
}

// The cases fix the order of checks. The workspace key is checked before the API base: case one
// removes both and gets noWorkspaceKey. Sealing comes before the API base as well: case three.
// Building the address or payload comes last, refusing a blank, braces, or a non-UTF-8 user name.
TEST_F(WriterTest, CloudChecksRunInTheirOrder) {
    server.setRules(json::Value::array({json::Value{{"method", "PUT"}, {"pathPrefix", "/api/"}, {"status", 200}}}));
    const std::string apiBase = server.url("/api/");
    const struct {
        const char* name;
        std::function<void(WorkspaceCredential&, EntryWriter::Draft&, EntryWriter::PasskeyDraft&)> change;
        std::optional<Failure> failure;
        // An empty passkeyLine means the passkey save adds just one line of its own, checked by
        // trace length instead.
        std::string loginLine;   // the last trace line of the login save
        std::string passkeyLine; // the last trace line of the passkey save ("" for none of its own)
    } cases[] = {
        {"no workspace key, no API base either",
         [](auto& c, auto&, auto&) {
             c.workspaceKey.reset();
             c.apiBase.reset();
         },
         Failure::of(FailureCase::noWorkspaceKey), "save: cloud has no workspace key",
         "passkey save: cloud has no workspace key"},
        {"workspace key not base64", [](auto& c, auto&, auto&) { c.workspaceKey = "not*base64"; },
         Failure::of(FailureCase::noWorkspaceKey), "save: cloud has no workspace key",
         "passkey save: cloud has no workspace key"},
        {"nothing to seal, no API base either",
         [](auto& c, auto& d, auto& p) {
             d.password = SecretString();
             p.privateKey = SecretString();
             c.apiBase.reset();
         },
         Failure::of(FailureCase::cannotSealPassword), "save: sealing the password failed",
         "passkey save: sealing the private key failed"},
        {"no API base", [](auto& c, auto&, auto&) { c.apiBase.reset(); }, Failure::of(FailureCase::noApiBase),
         "save: cloud credential carries no apiBase", ""},
        {"empty API base", [](auto& c, auto&, auto&) { c.apiBase = ""; }, Failure::of(FailureCase::noApiBase),
         "save: cloud credential carries no apiBase", ""},
        {"vault id with a blank",
         [](auto&, auto& d, auto& p) {
             d.vaultId = "my vault";
             p.vaultId = "my vault";
         },
         Failure::of(FailureCase::badPayload), "save: could not build the cloud request for " + apiBase, ""},
        {"vault id with braces",
         [](auto&, auto& d, auto& p) {
             d.vaultId = "{V1}";
             p.vaultId = "{V1}";
         },
         Failure::of(FailureCase::badPayload), "save: could not build the cloud request for " + apiBase, ""},
        // Only the sealed connection holds the user name: text that cannot be written must not become "{}".
        {"a user name that is not UTF-8",
         [](auto&, auto& d, auto& p) {
             d.username = "al\xff";
             p.displayName = "al\xff";
         },
         Failure::of(FailureCase::badPayload), "save: could not build the cloud request for " + apiBase, ""},
    };
    for (const auto& c : cases) {
        auto cred = credential(SpaceKind::cloud);
        auto d = draft();
        auto p = passkeyDraft();
        // change edits fresh copies, so no case inherits another case's edits.
        c.change(cred, d, p);
        const auto saved = save(d, SpaceKind::cloud, cred);
        EXPECT_EQ(saved ? std::optional<Failure>() : saved.error(), c.failure) << c.name;
        EXPECT_EQ(queues.trace().back(), c.loginLine) << c.name;
        const auto before = queues.trace();
        EXPECT_EQ(savePasskey(p, SpaceKind::cloud, cred), c.failure) << c.name;
        const auto after = queues.trace();
        if (c.passkeyLine.empty())
            EXPECT_EQ(after.size(), before.size() + 1) << c.name << ": only the token line";
        else
            EXPECT_EQ(after.back(), c.passkeyLine) << c.name;
    }
    // No request reached the server in any case, and the directory for "business-autofill" was
    // never created.
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent when a check fails";
    EXPECT_FALSE(std::filesystem::exists(projection().root() / "business-autofill"));
}

// A 16-byte key cannot yield a tag, so no corvel-hash header is sent. The data field still opens
// with that short key, so sealing did not depend on the tag.
TEST_F(WriterTest, AWorkspaceKeyOfAnotherLengthSealsButCarriesNoTag) {
    server.setRules(json::Value::array({json::Value{{"method", "PUT"}, {"pathPrefix", "/api/"}, {"status", 200}}}));
    auto cred = credential(SpaceKind::cloud);
    const SecretBytes shortKey(16, 0x33);
    cred.workspaceKey = base64::encode(shortKey);
    ASSERT_TRUE(save(draft(), SpaceKind::cloud, cred));
    const auto put = server.requests().at(0);
    EXPECT_FALSE(put.header("corvel-hash"));
    EXPECT_FALSE(open(put.json()["data"], shortKey).empty());
}

TEST_F(WriterTest, AConnectionTooLargeToSealFails) {
    auto d = draft();
    // 67,108,864 copies of 'n' make sealing the connection data fail. saveCloud is called directly
    // with an access token and key, so the token step is bypassed.
    d.name.assign(64 * 1024 * 1024, 'n'); // beyond what one encryption may produce
    const auto saved = EntryWriter::saveCloud(d, space(), credential(SpaceKind::cloud), "SECRET-ACCESS", testKey());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), Failure::of(FailureCase::cannotSealConnection));
    // The trace reports the key length: 32 bytes for testKey().
    EXPECT_EQ(queues.trace().back(), "save: sealing the connection data failed (key 32 bytes)");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WriterTest, ZorvexChecks) {
    const std::string apiBase = server.url("/api/");
    server.setRules(json::Value::array({json::Value{{"method", "POST"}, {"pathPrefix", "/api/"}, {"status", 200}}}));
    const struct {
        const char* name;
        std::function<void(WorkspaceCredential&, EntryWriter::Draft&, EntryWriter::PasskeyDraft&)> change;
        Failure failure;
        std::string loginLine;
    } cases[] = {
        {"no API base", [](auto& c, auto&, auto&) { c.apiBase.reset(); }, Failure::of(FailureCase::noApiBase),
         "save: zorvex credential carries no apiBase"},
        {"vault id with a blank",
         [](auto&, auto& d, auto& p) {
             d.vaultId = "my vault";
             p.vaultId = "my vault";
         },
         Failure::of(FailureCase::badPayload), "save: could not build the zorvex request for " + apiBase},
        // The plain password travels in the connection text; text that cannot be written is not replaced by "{}".
        {"a password that is not UTF-8",
         [](auto&, auto& d, auto& p) {
             d.password = SecretString("pa\xc3");
             p.privateKey = SecretString("key\xc3");
         },
         Failure::of(FailureCase::badPayload), "save: could not build the zorvex request for " + apiBase},
    };
    for (const auto& c : cases) {
        auto cred = credential(SpaceKind::zorvex);
        // Removing the workspace key shows that Zorvex saves reach their own checks without it.
        cred.workspaceKey.reset(); // not used by zorvex saves
        auto d = draft();
        auto p = passkeyDraft();
        c.change(cred, d, p);
        EXPECT_EQ(save(d, SpaceKind::zorvex, cred).error(), c.failure) << c.name;
        EXPECT_EQ(queues.trace().back(), c.loginLine) << c.name;
        // The passkey save must add exactly one line, so its failure comes from the same check as
        // the login save without a line of its own.
        const auto lines = queues.trace().size();
        EXPECT_EQ(savePasskey(p, SpaceKind::zorvex, cred), c.failure) << c.name;
        EXPECT_EQ(queues.trace().size(), lines + 1) << c.name << ": only the token line";
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace

// A save goes only to an HTTPS address, and only to the vault's own collection: a clear-text API base and a vault
// identifier that would name the collection of all vaults (or its parent) are refused as addresses that cannot be
// built, with nothing sent. Paths travel exactly as built, dot segments included.
TEST_F(WriterTest, SavesGoOnlyToHttpsAndToThePathAsBuilt) {
    // A rule without a method answers 201 to any request whose path starts with '/'.
    server.setRules(json::Value::array({json::Value{{"pathPrefix", "/"}, {"status", 201}}}));
    PlainListener clearText;
    for (const auto kind : {SpaceKind::cloud, SpaceKind::zorvex}) {
        const std::string kindWord = kind == SpaceKind::cloud ? "cloud" : "zorvex";
        auto cred = credential(kind);
        // A clear-text API base is refused as a badPayload before any connection, for both kinds
        // and both save types.
        cred.apiBase = clearText.url("/api/");
        const auto saved = save(draft(), kind, cred);
        ASSERT_FALSE(saved) << kindWord;
        EXPECT_EQ(saved.error(), Failure::of(FailureCase::badPayload)) << kindWord;
        EXPECT_EQ(queues.trace().back(), "save: could not build the " + kindWord + " request for " + *cred.apiBase);
        EXPECT_EQ(savePasskey(passkeyDraft(), kind, cred), Failure::of(FailureCase::badPayload)) << kindWord;

        for (const std::string vaultId : {".", ".."}) {
            // Only the vault id differs from a valid save; "." and ".." alone are refused.
            const auto dotted = save(draft(vaultId), kind, credential(kind));
            EXPECT_EQ(dotted ? std::optional<Failure>() : dotted.error(), Failure::of(FailureCase::badPayload))
                << kindWord << " " << vaultId;
            EXPECT_EQ(savePasskey(passkeyDraft(vaultId), kind, credential(kind)), Failure::of(FailureCase::badPayload))
                << kindWord << " " << vaultId;
        }
    }
    EXPECT_FALSE(clearText.wasContacted()) << "something was sent in clear text";
    EXPECT_TRUE(server.requests().empty());

    // "../../x" is not refused: it is sent, and the server sees "/api/vaults/../../x/entries"
    // unnormalised.
    ASSERT_TRUE(save(draft("../../x"), SpaceKind::zorvex, credential(SpaceKind::zorvex)));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/vaults/../../x/entries");
}
