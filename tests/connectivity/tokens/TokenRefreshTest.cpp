// Access tokens: the published token, the shared slot, and renewal with the refresh-token grant under the lock,
// against a real token endpoint on 127.0.0.1.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/NetworkClock.h"
#include "autofill/connectivity/SharedTokenSlot.h"
#include "autofill/connectivity/TokenRefresh.h"
#include "tests/connectivity/ConnectivityFixture.h"
#include "tests/connectivity/ConnectivityTestSupport.h"
#include "tests/store/ProjectionAtStart.h"

using namespace keelfill;
using namespace keelfill::test;
using Case = TokenRefresh::Outcome::Case;

namespace {

using keelfill::test::env;

// 2027-01-15T08:00:00Z.
constexpr std::int64_t T = 1'800'000'000;

// Account name of the slot item; every helper below reads and writes this one item.
const std::string kSlot = "slot-1";

// Each test runs against a WorkspaceServer serving HTTPS with the fixture's signed certificate, a
// keychain enabled by useKeychain, and a wall clock fixed at T so expiry checks are repeatable.
class TokenRefreshTest : public ConnectivityFixture {
protected:
    void SetUp() override {
        ConnectivityFixture::SetUp();
        useKeychain();
        // The wall clock is fixed at T seconds, so the expiresAt values below are written as
        // offsets from T.
        NetworkClock::setWallClock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(T)); });
        // Waits, such as for the refresh lock, run on the fake queue's clock and move only when a
        // test advances it.
        NetworkClock::setWaitClock([this] { return queues.queue().now(); });
        // Every test starts with no slot item.
        clearSlot();
    }

    // Deletes through the query without a group, which matches items of any group, so the shared
    // item goes too.
    void clearSlot() { keychain->files().deleteGenericPassword(SharedTokenSlot::baseQuery(kSlot, false)); }
    // The slot as the containing application leaves it.
    void putSlot(const json::Value& tokens) {
        clearSlot();
        const std::string text = tokens.dump();
        ASSERT_EQ(keychain->files().addGenericPassword(
                      SharedTokenSlot::baseQuery(kSlot, true),
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
                  platform::errSecSuccess);
    }
    // Reads the shared item straight from the keychain's files; a missing item or any read failure
    // gives JSON null, which tests compare against to check a signed-out slot.
    json::Value slotNow() {
        const auto read = keychain->files().copyGenericPassword(SharedTokenSlot::baseQuery(kSlot, true));
        if (read.status != platform::errSecSuccess)
            return nullptr;
        return json::Value::parse(std::string(read.data.begin(), read.data.end()));
    }

    // Names the slot and the server's token endpoint with no published access token, so every
    // token has to come from the slot.
    WorkspaceCredential credential() const {
        WorkspaceCredential c;
        c.tokenSlot = kSlot;
        c.tokenEndpoint = server.url("/token");
        c.clientId = "keelfill";
        return c;
    }

    // Starts the asynchronous lookup and runs the queues until it completes, returning its
    // outcome.
    TokenRefresh::Outcome obtain(const WorkspaceCredential& c) {
        return await<TokenRefresh::Outcome>(queues, [&](auto done) { TokenRefresh::accessToken(c, std::move(done)); });
    }

    // Expired tokens as the application left them.
    static json::Value expiring() {
        // expiresAt is T + 10, inside the one-minute margin, so these tokens count as expired and
        // renewal is tried whenever a refresh token and endpoint allow it; every value starts with
        // SECRET so the trace can be searched for leaks.
        return json::Value{{"accessToken", "SECRET-OLD-ACCESS"},
                           {"refreshToken", "SECRET-R1"},
                           {"idToken", "SECRET-ID1"},
                           {"expiresAt", T + 10},
                           {"authority", "https://id.example"}};
    }

    // Any trace line containing SECRET means a token value was logged.
    void expectNoSecretsTraced() {
        for (const auto& line : queues.trace())
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << "a token reached the trace";
    }

    Queues queues;
    WorkspaceServer server{certificates().signedPem, certificates().signedKey};
};

// The outcome's access token as a string; for outcomes without a token the tests expect it to be
// empty.
std::string tokenOf(const TokenRefresh::Outcome& o) {
    return std::string(o.accessToken.view());
}

// ---- without renewal

TEST_F(TokenRefreshTest, PublishedTokenByExpiry) {
    // A published token needs an expiry more than 60 seconds after T; a missing, empty, unreadable
    // or impossible expiry leaves it usable, while an empty or missing token is never usable.
    const struct {
        std::optional<std::string> token, expiry;
        bool usable;
    } cases[] = {
        {"SECRET-PUB", std::nullopt, true},
        {"SECRET-PUB", "", true},
        {"SECRET-PUB", "2027-01-15T09:00:00Z", true},          // no fraction: the second parse
        {"SECRET-PUB", "2027-01-15T10:00:00.500+01:00", true}, // fraction and offset: an hour ahead
        {"SECRET-PUB", "2027-01-15T08:00:30Z", false},         // 30 seconds ahead
        {"SECRET-PUB", "2027-01-15T08:01:00Z", false},         // exactly the margin
        {"SECRET-PUB", "2027-01-15T08:01:00.001Z", true},
        {"SECRET-PUB", "2027-01-14T08:00:00Z", false},
        {"SECRET-PUB", "tomorrow", true}, // unreadable expiries do not block
        {"SECRET-PUB", "2027-02-30T08:00:00Z", true},
        {"", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    // A default credential has no slot, so each case exercises only the published token.
    for (const auto& c : cases) {
        WorkspaceCredential credential;
        credential.accessToken = c.token;
        credential.expiresAtUtc = c.expiry;
        const auto outcome = obtain(credential);
        const std::string label = c.expiry.value_or("(none)");
        if (c.usable) {
            ASSERT_EQ(outcome.kind, Case::token) << label;
            EXPECT_EQ(tokenOf(outcome), "SECRET-PUB");
        } else {
            EXPECT_EQ(outcome.kind, Case::signInRequired) << label;
        }
        // canSave agrees with usability in every case here, since there is no slot to renew from.
        EXPECT_EQ(TokenRefresh::canSave(credential), c.usable) << label;
    }
    // Every trace line across all these cases is the fallback line.
    for (const auto& line : queues.trace())
        EXPECT_EQ(line, "token: no shared slot, using the published token");

    // A slot that is named but does not exist falls back the same way.
    WorkspaceCredential named = credential();
    named.accessToken = "SECRET-PUB";
    const auto outcome = obtain(named);
    ASSERT_EQ(outcome.kind, Case::token);
    EXPECT_EQ(tokenOf(outcome), "SECRET-PUB");
    EXPECT_TRUE(server.requests().empty());
    expectNoSecretsTraced();
}

// Cases by time left at T: no expiry, long past, 61 s, exactly 60 s, an hour; only more than 60 s
// left keeps the slot token, and each renewal sends exactly one request.
TEST_F(TokenRefreshTest, SlotTokensAreUsedWhileMoreThanAMinuteIsLeft) {
    server.answer("POST", "/token", 200, R"({"access_token":"SECRET-NEW"})");
    const struct {
        std::optional<std::int64_t> expiresAt;
        bool renews;
    } cases[] = {{std::nullopt, false}, {T - 1'000'000, true}, {T + 61, false}, {T + 60, true}, {T + 3600, false}};
    for (const auto& c : cases) {
        auto tokens = expiring();
        // An absent expiresAt means the slot token never counts as expired.
        if (c.expiresAt)
            tokens["expiresAt"] = *c.expiresAt;
        else
            tokens.erase("expiresAt");
        putSlot(tokens);
        server.clearRequests();
        const auto outcome = obtain(credential());
        ASSERT_EQ(outcome.kind, Case::token);
        EXPECT_EQ(tokenOf(outcome), c.renews ? "SECRET-NEW" : "SECRET-OLD-ACCESS") << c.expiresAt.value_or(0) - T;
        EXPECT_EQ(server.requests().size(), c.renews ? 1u : 0u);
    }
}

// Each case lacks one thing renewal needs: a refresh token, an endpoint that parses as a URL, any
// endpoint, or a non-empty client id.
TEST_F(TokenRefreshTest, ExpiredTokensWithNothingToRenewThemWithNeedASignIn) {
    auto noRefresh = expiring();
    noRefresh.erase("refreshToken");
    auto emptyClient = expiring();
    emptyClient["clientId"] = ""; // the tokens' own client id counts even when empty
    const struct {
        const char* name;
        json::Value tokens;
        std::optional<std::string> endpoint;
    } cases[] = {
        {"no refresh token", noRefresh, server.url("/token")},
        {"endpoint not a URL", expiring(), std::string("not a url")},
        {"no endpoint", expiring(), std::nullopt},
        {"empty client id in the tokens", emptyClient, server.url("/token")},
    };
    // Each case must add exactly one trace line, and no request ever reaches the server.
    for (const auto& c : cases) {
        putSlot(c.tokens);
        auto cred = credential();
        cred.tokenEndpoint = c.endpoint;
        const auto before = queues.trace().size();
        EXPECT_EQ(obtain(cred).kind, Case::signInRequired) << c.name;
        EXPECT_EQ(queues.trace().size(), before + 1);
        EXPECT_EQ(queues.trace().back(), "token: expired and nothing to renew it with") << c.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

// Failing every copy makes the slot unreadable; the lookup reports unreachable rather than
// signInRequired.
TEST_F(TokenRefreshTest, AKeychainThatFailsMakesTheWorkspaceUnreachable) {
    keychain->script = [](TestKeychain::Operation op,
                          const platform::KeychainQuery&) -> std::optional<platform::OSStatus> {
        if (op == "copy")
            return platform::errSecNotAvailable;
        return std::nullopt;
    };
    EXPECT_EQ(obtain(credential()).kind, Case::unreachable);
    EXPECT_EQ(queues.trace(), std::vector<std::string>{"token: the keychain could not be read"});
    EXPECT_TRUE(TokenRefresh::canSave(credential())) << "a keychain error does not say the session lapsed";
}

// ---- renewal and its answers

struct RenewalCase {
    const char* name;
    // The server's rule for the token path: a status and body, or a raw or closing action.
    json::Value rule;
    Case kind;
    std::string token; // of a token outcome
    int status;        // of a server outcome
    // The trace lines this case alone should add, counted from where the trace stood before it.
    std::vector<std::string> trace;
};

// Per the table, any 2xx with a non-empty text access_token renews; 400, 401 and 403 are a refused
// grant giving signInRequired unless the body is an HTML page; HTML refusals and 404 with an empty
// error are unreachable; other statuses, including a 302 that is not followed, are server outcomes
// carrying the status; transport failures are unreachable.
TEST_F(TokenRefreshTest, EachAnswerOfTheTokenEndpoint) {
    // The renewal line names the host only, never the path or a token.
    const std::string renewing = "token: renewing at 127.0.0.1";
    const auto answer = [](int status, const std::string& body) { return rule("POST", "/token", status, body); };
    const std::vector<RenewalCase> cases{
        {"renewed",
         answer(200, R"({"access_token":"SECRET-NEW","refresh_token":"SECRET-R2","expires_in":3600})"),
         Case::token,
         "SECRET-NEW",
         0,
         {renewing, "token: renewed and written back"}},
        {"2xx other than 200",
         answer(201, R"({"access_token":"SECRET-NEW"})"),
         Case::token,
         "SECRET-NEW",
         0,
         {renewing, "token: renewed and written back"}},
        {"empty access token",
         answer(200, R"({"access_token":""})"),
         Case::unexpectedResponse,
         "",
         0,
         {renewing, "token: renewal answered without a token"}},
        {"access token not a text",
         answer(200, R"({"access_token":5})"),
         Case::unexpectedResponse,
         "",
         0,
         {renewing, "token: renewal answered without a token"}},
        {"not JSON",
         answer(200, "<html>ok</html>"),
         Case::unexpectedResponse,
         "",
         0,
         {renewing, "token: renewal answered without a token"}},
        {"refused grant",
         answer(401, R"({"error":"invalid_grant"})"),
         Case::signInRequired,
         "",
         0,
         {renewing, "token: renewal refused (401)"}},
        {"400 in plain text",
         answer(400, "bad request"),
         Case::signInRequired,
         "",
         0,
         {renewing, "token: renewal refused (400)"}},
        {"403 with an error member",
         answer(403, R"({"error":"access_denied"})"),
         Case::signInRequired,
         "",
         0,
         {renewing, "token: renewal refused (403)"}},
        {"403 HTML page",
         answer(403, "\n  <html><body>Forbidden</body></html>"),
         Case::unreachable,
         "",
         0,
         {renewing, "token: renewal refused (403)", "token: refused by something other than the identity provider"}},
        {"401 HTML page",
         answer(401, "<html>login</html>"),
         Case::unreachable,
         "",
         0,
         {renewing, "token: renewal refused (401)", "token: refused by something other than the identity provider"}},
        {"404 with an empty error",
         answer(404, R"({"error":""})"),
         Case::unreachable,
         "",
         0,
         {renewing, "token: renewal refused (404)", "token: refused by something other than the identity provider"}},
        {"503", answer(503, "busy"), Case::server, "", 503, {renewing, "token: renewal refused (503)"}},
        {"302 is not followed", answer(302, ""), Case::server, "", 302, {renewing, "token: renewal refused (302)"}},
        {"not HTTP",
         json::Value{{"method", "POST"}, {"path", "/token"}, {"action", "raw"}, {"raw", "nope\n"}},
         Case::unreachable,
         "",
         0,
         {renewing, "token: renewal could not reach the server"}},
        {"connection dropped",
         json::Value{{"method", "POST"}, {"path", "/token"}, {"action", "close"}},
         Case::unreachable,
         "",
         0,
         {renewing, "token: renewal could not reach the server"}},
    };
    // The slot is reset to the expiring set before each case, since a successful renewal
    // overwrites it.
    for (const auto& c : cases) {
        putSlot(expiring());
        // Replaces the server's rules, so each case answers with its own rule only.
        server.setRules(json::Value::array({c.rule}));
        const auto before = queues.trace().size();
        const auto outcome = obtain(credential());
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(tokenOf(outcome), c.token) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        const auto trace = queues.trace();
        // Compares only the lines this case added.
        EXPECT_EQ(std::vector<std::string>(trace.begin() + static_cast<long>(before), trace.end()), c.trace) << c.name;
        if (c.kind != Case::token) {
            EXPECT_EQ(slotNow(), expiring()) << c.name << ": the slot stays as it was";
        }
    }
    expectNoSecretsTraced();
}

TEST_F(TokenRefreshTest, TheGrantRequestAndTheSetWrittenBack) {
    putSlot(expiring());
    server.answer("POST", "/token", 200,
                  R"({"access_token":"SECRET-NEW","refresh_token":"SECRET-R2","id_token":"SECRET-ID2",)"
                  R"("expires_in":3600,"token_type":"Bearer"})");
    ASSERT_EQ(obtain(credential()).kind, Case::token);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    // No authorization header is sent; the client id travels in the form body instead.
    EXPECT_FALSE(requests[0].header("authorization"));
    std::vector<std::string> fields;
    // Splits the body on '&'; the loop ends after the last segment, and start may equal the size
    // so a trailing '&' yields an empty final field.
    for (std::size_t start = 0; start <= requests[0].body.size();) {
        const auto end = requests[0].body.find('&', start);
        fields.push_back(requests[0].body.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Sorting makes the check independent of the order the fields are written in.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields,
              (std::vector<std::string>{"client_id=keelfill", "grant_type=refresh_token", "refresh_token=SECRET-R1"}));
    // expiresAt becomes T + expires_in, here T + 3600; the authority carries over from the held
    // set and token_type is not stored.
    EXPECT_EQ(slotNow(), (json::Value{{"accessToken", "SECRET-NEW"},
                                      {"refreshToken", "SECRET-R2"},
                                      {"idToken", "SECRET-ID2"},
                                      {"expiresAt", T + 3600},
                                      {"authority", "https://id.example"}}));

    // A bare answer keeps the refresh and ID tokens held and leaves the expiry out; the tokens' own client id is
    // the one sent.
    auto withClient = expiring();
    withClient["clientId"] = "slot-app";
    putSlot(withClient);
    server.clearRequests();
    // A null refresh_token keeps the held one and a quoted expires_in is not a number, so the
    // written set has no expiry; the missing id_token keeps the held ID token.
    server.answer("POST", "/token", 200, R"({"access_token":"SECRET-NEW","refresh_token":null,"expires_in":"60"})");
    ASSERT_EQ(obtain(credential()).kind, Case::token);
    // The client id stored with the tokens wins over the credential's own.
    EXPECT_NE(server.requests().at(0).body.find("client_id=slot-app"), std::string::npos);
    EXPECT_EQ(slotNow(), (json::Value{{"accessToken", "SECRET-NEW"},
                                      {"refreshToken", "SECRET-R1"},
                                      {"idToken", "SECRET-ID1"},
                                      {"authority", "https://id.example"},
                                      {"clientId", "slot-app"}}));
}

// ---- renewal racing the containing application

TEST_F(TokenRefreshTest, ALockHeldTooLongMakesTheWorkspaceUnreachableWithoutARequest) {
    putSlot(expiring());
    server.answer("POST", "/token", 200, R"({"access_token":"SECRET-NEW"})");
    std::filesystem::create_directories(env.root());
    LockHolder holder(env.root() / "token-refresh.lock");
    // With the lock held throughout, the lookup ends unreachable and the grant is never sent.
    EXPECT_EQ(obtain(credential()).kind, Case::unreachable);
    EXPECT_EQ(queues.trace(), std::vector<std::string>{"token: the app held the refresh lock too long"});
    EXPECT_TRUE(server.requests().empty());
}

// Once the lock is released the slot is read again and decides the outcome without a grant: fresh
// tokens are used, tokens close to expiry need a sign-in, and a missing item means signed out.
TEST_F(TokenRefreshTest, WhatTheApplicationDidWhileWeWaitedForTheLockWins) {
    server.answer("POST", "/token", 200, R"({"access_token":"SECRET-NEW"})");
    auto renewedByApp = expiring();
    renewedByApp["accessToken"] = "SECRET-APP";
    renewedByApp["refreshToken"] = "SECRET-R-APP";
    renewedByApp["expiresAt"] = T + 3600;
    // The same tokens with only 30 s left, inside the 60-second margin.
    auto renewedButStale = renewedByApp;
    renewedButStale["expiresAt"] = T + 30;
    const struct {
        const char* name;
        std::optional<json::Value> slotAfter; // none: signed out
        Case kind;
        std::string token;
        std::string line;
    } cases[] = {
        {"renewed", renewedByApp, Case::token, "SECRET-APP", "token: the app renewed while we waited, using its token"},
        {"renewed, but close to expiry", renewedButStale, Case::signInRequired, "",
         "token: the app renewed while we waited, using its token"},
        {"signed out", std::nullopt, Case::signInRequired, "", "token: signed out while we waited"},
    };
    std::filesystem::create_directories(env.root());
    for (const auto& c : cases) {
        putSlot(expiring());
        // Taken before the lookup starts, so the lookup has to wait.
        LockHolder holder(env.root() / "token-refresh.lock");
        std::optional<TokenRefresh::Outcome> outcome;
        // Called directly rather than through obtain, so the test can change the slot mid-wait.
        TokenRefresh::accessToken(credential(), [&](TokenRefresh::Outcome o) { outcome = std::move(o); });
        queues.run();
        // Two seconds of waiting leaves the lookup pending, well short of the 20-second deadline.
        queues.queue().advance(std::chrono::milliseconds(2000));
        ASSERT_FALSE(outcome) << c.name << ": waits for the lock";
        // The slot changes while the lock is still held.
        if (c.slotAfter)
            putSlot(*c.slotAfter);
        else
            clearSlot();
        holder.release();
        // One 50 ms retry picks up the released lock; running the queues then delivers the
        // outcome.
        queues.queue().advance(std::chrono::milliseconds(50));
        queues.run();
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->kind, c.kind) << c.name;
        EXPECT_EQ(tokenOf(*outcome), c.token) << c.name;
        EXPECT_EQ(queues.trace().back(), c.line) << c.name;
    }
    // Across all three cases no grant reaches the server.
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent once the other side renewed";
}

// Here the slot changes after the grant reached the server: whatever the slot then holds wins over
// the grant's answer, whether that answer renewed or refused, and the renewed set is not written.
TEST_F(TokenRefreshTest, WhatTheApplicationDidWhileTheGrantWasUnderwayWins) {
    auto renewedByApp = expiring();
    renewedByApp["accessToken"] = "SECRET-APP";
    renewedByApp["refreshToken"] = "SECRET-R-APP";
    renewedByApp["expiresAt"] = T + 3600;
    const struct {
        const char* name;
        json::Value rule;
        std::optional<json::Value> slotAfter;
        Case kind;
        std::string token;
        std::string line;
    } cases[] = {
        {"renewed first", rule("POST", "/token", 200, R"({"access_token":"SECRET-NEW","refresh_token":"SECRET-R2"})"),
         renewedByApp, Case::token, "SECRET-APP", "token: the app renewed first, using its token"},
        {"signed out meanwhile", rule("POST", "/token", 200, R"({"access_token":"SECRET-NEW"})"), std::nullopt,
         Case::signInRequired, "", "token: signed out while renewing"},
        {"our grant refused, theirs went through", rule("POST", "/token", 400, R"({"error":"invalid_grant"})"),
         renewedByApp, Case::token, "SECRET-APP", "token: refused, but the app had renewed; using its token"},
        {"our grant refused, slot unchanged", rule("POST", "/token", 400, R"({"error":"invalid_grant"})"), expiring(),
         Case::signInRequired, "", "token: renewal refused (400)"},
    };
    for (const auto& c : cases) {
        putSlot(expiring());
        server.clearRequests();
        server.setRules(json::Value::array({c.rule}));
        // Set once the slot has been changed, so the change happens exactly once per case.
        bool acted = false;
        // The application acts once the grant request has reached the endpoint.
        keychain->beforeCopy = [&](const platform::KeychainQuery&) {
            if (acted || server.requests().empty())
                return;
            acted = true;
            if (c.slotAfter)
                putSlot(*c.slotAfter);
            else
                clearSlot();
        };
        const auto outcome = obtain(credential());
        // Cleared so the hook, which captures this iteration's c and acted by reference, does not
        // outlive them.
        keychain->beforeCopy = nullptr;
        EXPECT_TRUE(acted) << c.name;
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(tokenOf(outcome), c.token) << c.name;
        EXPECT_EQ(queues.trace().back(), c.line) << c.name;
        // The slot holds whatever the application left, or nothing when it signed out.
        EXPECT_EQ(slotNow(), c.slotAfter ? *c.slotAfter : json::Value(nullptr)) << c.name << ": ours is discarded";
    }
}

// A failing update means the renewed tokens cannot be stored, so the outcome is signInRequired
// rather than a token.
TEST_F(TokenRefreshTest, ARenewalThatCannotBeWrittenBackNeedsASignIn) {
    putSlot(expiring());
    server.answer("POST", "/token", 200, R"({"access_token":"SECRET-NEW"})");
    keychain->script = [](TestKeychain::Operation op,
                          const platform::KeychainQuery&) -> std::optional<platform::OSStatus> {
        if (op == "update")
            return platform::errSecIO;
        return std::nullopt;
    };
    EXPECT_EQ(obtain(credential()).kind, Case::signInRequired);
    EXPECT_EQ(queues.trace().back(), "token: renewed but could not write it back");
}

TEST_F(TokenRefreshTest, RenewalGoesOnWithoutTheLockWhenThereIsNoLockFile) {
    putSlot(expiring());
    server.answer("POST", "/token", 200, R"({"access_token":"SECRET-NEW"})");
    // A folder where the lock file would be: it cannot be opened, so renewal is not serialised.
    std::filesystem::create_directories(env.root() / "token-refresh.lock");
    // Renewal still goes ahead and returns the new token.
    const auto outcome = obtain(credential());
    ASSERT_EQ(outcome.kind, Case::token);
    EXPECT_EQ(tokenOf(outcome), "SECRET-NEW");
}

// ---- the pieces

TEST_F(TokenRefreshTest, CanSaveBySlotAndPublishedToken) {
    // refreshable is the expiring set; stuck is the same set without its refresh token.
    auto refreshable = expiring();
    auto stuck = expiring();
    stuck.erase("refreshToken");
    const struct {
        const char* name;
        std::optional<json::Value> slotTokens;
        std::optional<std::string> published;
        bool canSave;
    } cases[] = {
        {"fresh slot", json::Value{{"accessToken", "SECRET-A"}, {"expiresAt", T + 3600}}, std::nullopt, true},
        {"slot without expiry", json::Value{{"accessToken", "SECRET-A"}}, std::nullopt, true},
        {"expired, refreshable", refreshable, std::nullopt, true},
        {"expired, nothing to renew with", stuck, std::string("SECRET-PUB"), false},
        {"no slot, published token", std::nullopt, std::string("SECRET-PUB"), true},
        {"no slot, nothing published", std::nullopt, std::nullopt, false},
        {"slot without a usable token, published token", json::Value{{"accessToken", ""}}, std::string("SECRET-PUB"),
         true},
    };
    for (const auto& c : cases) {
        if (c.slotTokens)
            putSlot(*c.slotTokens);
        else
            clearSlot();
        auto cred = credential();
        cred.accessToken = c.published;
        // Per the cases, a slot token that is fresh, has no expiry or can be renewed allows
        // saving; an expired slot that cannot be renewed forbids it even with a published token; a
        // slot without a usable token falls back to the published one.
        EXPECT_EQ(TokenRefresh::canSave(cred), c.canSave) << c.name;
    }
    // canSave never contacts the endpoint.
    EXPECT_TRUE(server.requests().empty());
}

// Per the cases, 400 and 401 refuse unless the body, after leading whitespace, is HTML; 403
// refuses only with a non-empty JSON error member, not plain text; 404 with an empty error and 418
// never do.
TEST(TokenPiecesTest, GrantRefusals) {
    const struct {
        int status;
        std::string body;
        bool refusal;
    } cases[] = {
        {401, R"({"error":"invalid_grant"})", true},
        {403, R"({"error":"x"})", true},
        {400, "plain text", true},
        {401, "", true},
        {403, "plain text", false},
        {404, R"({"error":""})", false},
        {400, "  \n<!DOCTYPE html><html></html>", false},
        {400, R"({"error":5})", true},
        {418, R"({"error":{"code":1}})", false},
        {400, "\xff\xfe<", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TokenRefresh::isGrantRefusal(c.status, c.body), c.refusal) << c.status << " " << c.body;
}

TEST(TokenPiecesTest, RenewedTokensFromAnswers) {
    // renewedTokens takes the answer body, the refresh token that was sent, the held set and T as
    // now.
    const SharedTokens held("old", "r1", "id1", 5, "https://id.example", std::nullopt);
    const auto renewed = [&](const std::string& body) { return TokenRefresh::renewedTokens(body, "r1", held, T); };

    // A fractional expires_in is truncated, 59.9 giving T + 59; a negative one is kept, giving T -
    // 30.
    EXPECT_EQ(renewed(R"({"access_token":"a","expires_in":59.9})")->expiresAt, T + 59);
    EXPECT_EQ(renewed(R"({"access_token":"a","expires_in":-30})")->expiresAt, T - 30);
    // The largest 64-bit value added to T would overflow, so no expiry is set; 1e300 and a boolean
    // give none either.
    EXPECT_FALSE(renewed(R"({"access_token":"a","expires_in":9223372036854775807})")->expiresAt)
        << "beyond 64 bits: no expiry";
    EXPECT_FALSE(renewed(R"({"access_token":"a","expires_in":1e300})")->expiresAt);
    EXPECT_FALSE(renewed(R"({"access_token":"a","expires_in":true})")->expiresAt);
    // Non-text refresh_token or id_token values are ignored and the held ones kept.
    EXPECT_EQ(renewed(R"({"access_token":"a","refresh_token":7,"id_token":false})")->refreshToken, "r1");
    EXPECT_EQ(renewed(R"({"access_token":"a","id_token":false})")->idToken, "id1");
    // A top-level array, a null access token or an empty body yield no set.
    EXPECT_FALSE(renewed(R"(["access_token"])"));
    EXPECT_FALSE(renewed(R"({"access_token":null})"));
    EXPECT_FALSE(renewed(""));
}

// A token endpoint that is not HTTPS would carry the refresh token in the clear: it counts as no endpoint.
TEST_F(TokenRefreshTest, AClearTextTokenEndpointIsNoEndpoint) {
    // A listener without TLS; the credential's endpoint is pointed at it.
    PlainListener clearText;
    putSlot(expiring());
    auto cred = credential();
    cred.tokenEndpoint = clearText.url("/token");
    // Treated like a missing endpoint: signInRequired with the same trace line.
    EXPECT_EQ(obtain(cred).kind, Case::signInRequired);
    EXPECT_EQ(queues.trace().back(), "token: expired and nothing to renew it with");
    EXPECT_FALSE(clearText.wasContacted()) << "the refresh token was sent in clear text";
    EXPECT_EQ(slotNow(), expiring()) << "the slot is left as it was";
}

} // namespace
