/*
 * Checks that loading a projection full of secret texts through the store frees no heap block that
 * still holds any of them. Secrets makes named texts of chosen lengths, and projectionHolding
 * places each one in a cloud login, a server-workspace login, a passkey or the session of a
 * projection description. The test seeds the environment with that projection and registers the
 * texts with the freed-block watcher. It then watches only while an AutofillSource lives in an
 * inner scope. The counts and reads kept from that scope show the secrets were really read, so an
 * empty findings list means they were wiped, not merely never touched.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/store/AutofillSource.h"
#include "autofill/store/EntryCryptor.h"
#include "autofill/store/WorkspaceCredentialStore.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/support/FreedBlocks.h"
#include "tests/support/ProjectionBuilder.h"

using namespace keelfill;
using keelfill::test::env;
namespace freed = keelfill::test::freed;

namespace {

using freed::distinctText;

// A readable name, used only in failure messages, paired with the text the watcher searches freed
// blocks for.
struct Secret {
    std::string name;
    std::string text;
};

// The secrets of the projection, in the order the files hold them: every vault file begins and ends with its
// longest text, so that neither a buffer grown early nor one grown late hides a shorter text.
struct Secrets {
    Secret cloudKeyFirst{"the 3000-character passwordKey of the first cloud login", distinctText("k1", 3000)};
    Secret cloudSealedFirst{"the sealed password of the first cloud login", distinctText("s1", 30)};
    Secret sensitiveKey{"a sensitiveKey", distinctText("k2", 44)};
    Secret cloud20{"a 20-character cloud password", distinctText("c20", 20)};
    Secret cloud60{"a 60-character cloud password", distinctText("c60", 60)};
    Secret personalKey{"a personalKey", distinctText("k3", 44)};
    Secret cloudSealed150{"a 150-character password sealed with a personalKey", distinctText("s150", 150)};
    Secret cloud400{"a 400-character cloud password", distinctText("c400", 400)};
    Secret cloudKeyLast{"the 3000-character passwordKey of the last cloud login", distinctText("k4", 3000)};
    Secret cloudSealedLast{"the sealed password of the last cloud login", distinctText("s2", 25)};

    Secret serverFirst{"the 3000-character password of the first server-workspace login", distinctText("z1", 3000)};
    Secret server20{"a 20-character server-workspace password", distinctText("z20", 20)};
    // The third argument is the upper-case base32 alphabet, so these two texts can stand as
    // one-time-code keys.
    Secret totpKey{"a one-time-code key", distinctText("t1", 32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")};
    Secret totpUriKey{"the key inside an otpauth address", distinctText("t2", 32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")};
    Secret server150{"a 150-character server-workspace password", distinctText("z150", 150)};
    Secret server400{"a 400-character server-workspace password", distinctText("z400", 400)};
    Secret serverLast{"the 3000-character password of the last server-workspace login", distinctText("z2", 3000)};

    // The server passkey keys are stored as plain text and the cloud one is sealed; the 1600 and
    // 64 lengths give one long and one short plain key.
    Secret serverPasskey{"a server passkey's private-key text", distinctText("pk1", 1600)};
    Secret serverPasskeyShort{"a short server passkey's private-key text", distinctText("pk2", 64)};
    Secret cloudPasskeyKey{"a cloud passkey's passwordKey", distinctText("k5", 44)};
    Secret cloudPasskey{"a cloud passkey's sealed private-key text", distinctText("pk3", 200)};

    // The session's two secrets, read back later through WorkspaceCredentialStore.
    Secret accessToken{"a workspace access token", distinctText("at", 300)};
    Secret workspaceKey{"a workspace key", distinctText("wk", 44)};

    // Lists all 23 secrets in declaration order for freed::lookFor; a Secret member added to the
    // struct but not to this list is never searched for.
    std::vector<freed::Text> all() const {
        std::vector<freed::Text> texts;
        for (const Secret* s : {&cloudKeyFirst, &cloudSealedFirst, &sensitiveKey,       &cloud20,
                                &cloud60,       &personalKey,      &cloudSealed150,     &cloud400,
                                &cloudKeyLast,  &cloudSealedLast,  &serverFirst,        &server20,
                                &totpKey,       &totpUriKey,       &server150,          &server400,
                                &serverLast,    &serverPasskey,    &serverPasskeyShort, &cloudPasskeyKey,
                                &cloudPasskey,  &accessToken,      &workspaceKey})
            texts.push_back({s->name, s->text});
        return texts;
    }
};

// Wraps a secret as a sealed value with its text under "seal"; type defaults to 1.
json::Value sealedWith(const Secret& secret, int type = 1) {
    return {{"seal", secret.text}, {"type", type}};
}

// The id also serves as the name and as the stem of the url, so "c20" becomes the url
// "c20.example"; every cloud login gets type 1.
json::Value cloudLogin(const std::string& id, json::Value data) {
    return {{"id", id}, {"name", id}, {"url", id + ".example"}, {"type", 1}, {"data", std::move(data)}};
}

// Plain login data with the password as written and isDecrypted set to the string "true".
json::Value plainData(const Secret& password) {
    return {{"username", "someone"}, {"password", password.text}, {"isDecrypted", "true"}};
}

// Server-workspace logins are keyed by entryId and always carry vault id "ZV", the vault id the
// server vault is given in the builder below.
json::Value serverLogin(const std::string& id, json::Value data) {
    return {{"entryId", id}, {"vaultId", "ZV"}, {"name", id}, {"url", id + ".example"}, {"data", std::move(data)}};
}

// Its relying party example.com is the one the test asks passkeys() for.
json::Value passkeyData() {
    return {{"Credentials", {{"PasskeyRpID", "example.com"}}}};
}

// The cloud vault begins with "c-first", which carries the 3000-character passwordKey plus the
// sensitiveKey. It ends with "c-last", which carries the other 3000-character passwordKey. "c150"
// in between carries the personalKey.
json::Value projectionHolding(const Secrets& s) {
    auto first = cloudLogin("c-first", {{"username", "first"}, {"password", sealedWith(s.cloudSealedFirst)}});
    first["passwordKey"] = s.cloudKeyFirst.text;
    first["sensitiveKey"] = s.sensitiveKey.text;
    auto personal = cloudLogin("c150", {{"username", "p"}, {"password", sealedWith(s.cloudSealed150)}});
    personal["personalKey"] = s.personalKey.text;
    auto last = cloudLogin("c-last", {{"username", "last"}, {"password", sealedWith(s.cloudSealedLast)}});
    last["passwordKey"] = s.cloudKeyLast.text;
    const json::Value cloud = {
        first,    cloudLogin("c20", plainData(s.cloud20)),   cloudLogin("c60", plainData(s.cloud60)),
        personal, cloudLogin("c400", plainData(s.cloud400)), last};

    // Adds one-time-code fields to z20's plain data; the test later finds totpKey inside the
    // totpUri of the fill for "z20".
    auto withCode = plainData(s.server20);
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"key", s.totpKey.text},
                                     {"size", "6"},
                                     {"counter", "30"},
                                     {"algo", "SHA1"},
                                     {"account", "a"},
                                     {"app", "App"}})
        withCode[key] = value;
    // Begins and ends with 3000-character passwords. "z-uri" has no password, only an otpauth url
    // holding totpUriKey, so it is the one server record missing from the expected password list.
    const json::Value server = {
        serverLogin("z-first", plainData(s.serverFirst)),
        serverLogin("z20", withCode),
        serverLogin("z-uri", {{"url", "otpauth://totp/App:a?secret=" + s.totpUriKey.text + "&issuer=App"},
                              {"isDecrypted", "true"}}),
        serverLogin("z150", plainData(s.server150)),
        serverLogin("z400", plainData(s.server400)),
        serverLogin("z-last", plainData(s.serverLast)),
    };

    // Server passkeys go into vault "ZP" with their private key as plain text.
    const auto serverPasskey = [](const std::string& id, const Secret& key) {
        return json::Value{{"entryId", id},          {"vaultId", "ZP"},      {"name", id},
                           {"username", "bob"},      {"passkeyID", "AQID"},  {"userHandle", "Ym9i"},
                           {"privateKey", key.text}, {"url", "example.com"}, {"data", passkeyData()}};
    };
    // The cloud passkey's private key is sealed, and its passwordKey is the key the test passes to
    // EntryCryptor::open.
    const json::Value cloudPasskey = {{"id", "p1"},
                                      {"name", "Example"},
                                      {"username", "alice"},
                                      {"passkeyID", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                      {"userHandle", "dXNlcg"},
                                      {"url", "example.com"},
                                      {"passwordKey", s.cloudPasskeyKey.text},
                                      {"privateKey", sealedWith(s.cloudPasskey)},
                                      {"data", passkeyData()}};

    // Two spaces and one session "W1" holding the access token and workspace key. Four vaults:
    // cloud logins (u1, V1), server logins (u2, ZV), server passkeys (u2, ZP) and cloud passkeys
    // (u1, V1).
    return test::ProjectionBuilder()
        .space("business", test::acmeWorkspace())
        .space("zorvex", {{"id", "Z1"}, {"name", "Home"}, {"userId", "u2"}})
        .session({{"id", "W1"},
                  {"userId", "u1"},
                  {"apiBase", "https://api.acme.example/"},
                  {"accessToken", s.accessToken.text},
                  {"workspaceKey", s.workspaceKey.text}})
        .vault("business-autofill", "u1", "V1", cloud)
        .vault("zorvex-autofill", "u2", "ZV", server)
        .vault("zorvex-autofill-passkeys", "u2", "ZP",
               {serverPasskey("zp-long", s.serverPasskey), serverPasskey("zp-short", s.serverPasskeyShort)})
        .vault("business-autofill-passkeys", "u1", "V1", json::Value::array({cloudPasskey}))
        .description();
}

// False when the secret is absent; otherwise the stored text must equal the expected text exactly.
bool holds(const std::optional<SecretString>& secret, const Secret& expected) {
    return secret && secret->view() == expected.text;
}

} // namespace

// Loading the projection through the store, filling from it, asking for passkeys, the workspaces and a workspace's
// session, then dropping all of it, gives back no heap block that still holds a secret of the files, whatever its
// length.
TEST(FreedSecrets, LoadingAProjectionGivesBackNoBlockHoldingASecret) {
    // Secrets is built before watching starts, so the test's own copies of the texts are not freed
    // inside the watched window.
    const Secrets s;
    env.reseed(projectionHolding(s));
    // The texts must be registered before watch(true) so that blocks freed while watching are
    // searched for them.
    freed::lookFor(s.all());

    // The results live outside the inner scope, so they outlast the source and are checked only
    // after watching stops.
    std::size_t records = 0;
    int passwordsRead = 0;
    bool filled = false;
    bool codeRead = false;
    std::size_t passkeys = 0;
    bool passkeyKeysRead = false;
    std::size_t spaces = 0;
    bool canCreate = false;
    bool sessionRead = false;
    freed::watch(true);
    {
        // Scoped so that the source and everything it loaded are destroyed before watch(false),
        // which puts their frees inside the watched window.
        AutofillSource source;
        // The 11 logins that have a password. For the sealed cloud logins the expected value is
        // the seal text itself; "z-uri" is left out because it has none.
        const std::pair<const char*, const Secret*> expected[] = {
            {"c-first", &s.cloudSealedFirst}, {"c20", &s.cloud20},      {"c60", &s.cloud60},
            {"c150", &s.cloudSealed150},      {"c400", &s.cloud400},    {"c-last", &s.cloudSealedLast},
            {"z-first", &s.serverFirst},      {"z20", &s.server20},     {"z150", &s.server150},
            {"z400", &s.server400},           {"z-last", &s.serverLast}};
        // 12 records are expected: six cloud logins and six server logins.
        records = source.records().size();
        for (const auto& record : source.records())
            for (const auto& [id, secret] : expected)
                passwordsRead += record.entryId == id && holds(record.password, *secret);
        const auto fill = source.find("z20");
        filled = fill && holds(fill->password, s.server20);
        codeRead = fill && fill->totpUri && fill->totpUri->view().find(s.totpKey.text) != std::string_view::npos;

        // Expects both server passkeys and the cloud passkey, all three with relying party
        // example.com.
        const auto found = source.passkeys("example.com", std::nullopt);
        passkeys = found.size();
        bool serverKey = false;
        bool cloudKey = false;
        for (const auto& passkey : found) {
            serverKey = serverKey || passkey.privateKey.view() == s.serverPasskey.text;
            // The cloud passkey's private key is still sealed, so it counts only if opening it
            // with the record's own keys gives back cloudPasskey's text.
            cloudKey = cloudKey || holds(EntryCryptor::open(passkey.privateKey.view(), passkey.keys), s.cloudPasskey);
        }
        passkeyKeysRead = serverKey && cloudKey;

        // Two spaces, one per space() call in the builder.
        spaces = source.spaces().size();
        canCreate = source.canCreateEntries();
        // Reads session W1 under the source's container key; the key is dereferenced without a
        // check, so the source must have one here.
        const auto session = WorkspaceCredentialStore::credential("W1", *source.containerKey());
        sessionRead = session && session->accessToken && std::string_view(*session->accessToken) == s.accessToken.text;
    }
    // Stops only after the scope has closed, so the source's destruction falls inside the watched
    // window.
    freed::watch(false);

    EXPECT_EQ(records, 12u);
    EXPECT_EQ(passwordsRead, 11) << "every password was read as it was written";
    EXPECT_TRUE(filled);
    EXPECT_TRUE(codeRead);
    EXPECT_EQ(passkeys, 3u);
    EXPECT_TRUE(passkeyKeysRead);
    EXPECT_EQ(spaces, 2u);
    EXPECT_TRUE(canCreate);
    EXPECT_TRUE(sessionRead);
    // Each finding names the secret and reports how many freed blocks held it and the size of the
    // largest.
    for (const auto& finding : freed::findings())
        ADD_FAILURE() << finding.name << " went back to the heap unwiped in " << finding.blocks
                      << " block(s), the largest of " << finding.largestSize << " bytes";
}
