// The session's certificate trust: the system's verdict first, then the trust list for the host and port, against
// real TLS servers on 127.0.0.1.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/NetworkClock.h"
#include "autofill/connectivity/TrustDelegate.h"
#include "autofill/connectivity/TrustedCertificateStore.h"
#include "autofill/store/AutofillKeyStore.h"
#include "platform/keychain/FileKeychain.h"
#include "tests/connectivity/ConnectivityFixture.h"
#include "tests/connectivity/ConnectivityTestSupport.h"
#include "tests/store/ProjectionAtStart.h"

using namespace keelfill;
using namespace keelfill::test;

namespace {

using keelfill::test::env;

// Path of the sealed trust list under the environment root. writeTrustList writes it, and
// NoKeyNoFileOrNoChainMeansNo removes it to show that a missing file means no trust.
std::filesystem::path trustFile() {
    return env.root() / "global-autofill" / "trusted-certificates.wksp";
}

// Writes the trust list sealed with the container key, as the containing application does.
void writeTrustList(const json::Value& certificates) {
    // Storing testKey() before sealing with the same key lets TrustedCertificateStore open the
    // file. Later cases delete or replace this keychain entry to show that a missing or different
    // key reads as an empty list.
    env.storeKey(testKey());
    writeSealed(trustFile(), json::Value{{"certificates", certificates}}.dump(), testKey());
}

// Builds an entry with all four fields. Cases that need a field missing write their object by hand
// instead.
json::Value entry(const std::string& host, std::int64_t port, const std::string& fingerprint, std::int64_t expiresAt) {
    return json::Value{{"host", host}, {"port", port}, {"fingerprint", fingerprint}, {"expiresAt", expiresAt}};
}

// Every test starts with a keychain in place (useKeychain after the base SetUp), so the container
// key can be stored, deleted and have its reads counted.
class TrustTest : public ConnectivityFixture {
protected:
    void SetUp() override {
        ConnectivityFixture::SetUp();
        useKeychain();
    }

    // Sends a GET through the shared session with a fixed bearer token. The result is either a
    // response or a TransportError whose code the tests compare. The parsed URL is dereferenced
    // directly, so callers pass paths that server.url turns into valid addresses.
    std::expected<UrlResponse, TransportError> get(const WorkspaceServer& server, const std::string& path = "/ping") {
        return AutofillNetwork::session().data(AutofillNetwork::getRequest(*Url::parse(server.url(path)), "tok"));
    }

    // Collects the trace lines written while a request or challenge is handled. Tests compare the
    // whole trace or its last line.
    Queues queues;
};

// ---- the list itself

struct ListCase {
    // name only labels a failing case. entry becomes the whole list. host and port are what the
    // challenge asks about. trusted is the expected verdict.
    const char* name;
    json::Value entry;
    std::string host;
    std::int64_t port;
    bool trusted;
};

TEST_F(TrustTest, ListEntriesMatchByHostPortFingerprintAndExpiry) {
    // lower is the same fingerprint lowercased; the unsigned char cast keeps tolower defined for
    // any byte. colons puts ':' between each pair of characters, so "AB12CD" becomes "AB:12:CD".
    const std::string fp = Certificates::fingerprint(certificates().selfPem);
    std::string lower = fp;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string colons;
    for (std::size_t i = 0; i < fp.size(); i += 2)
        colons += (i ? ":" : "") + fp.substr(i, 2);
    // This value is handed to trusts as the current time, so expiry is judged against it rather
    // than the clock. An entry counts only while expiresAt is strictly greater: now itself
    // refuses, and now + 1 accepts.
    const std::int64_t now = 1'800'000'000;

    // Together the cases show these rules. Host case is ignored on both the list and the challenge
    // side. Fingerprint case is ignored, but separators are not. The port must match exactly. Each
    // of the four fields is required.
    const std::vector<ListCase> cases{
        {"exact", entry("example.com", 8443, fp, now + 100), "example.com", 8443, true},
        {"host in other case", entry("EXAMPLE.Com", 8443, fp, now + 100), "example.com", 8443, true},
        {"challenge host in other case", entry("example.com", 8443, fp, now + 100), "Example.COM", 8443, true},
        {"fingerprint in lower case", entry("example.com", 8443, lower, now + 100), "example.com", 8443, true},
        {"fingerprint with colons", entry("example.com", 8443, colons, now + 100), "example.com", 8443, false},
        {"expires this very second", entry("example.com", 8443, fp, now), "example.com", 8443, false},
        {"expires a second later", entry("example.com", 8443, fp, now + 1), "example.com", 8443, true},
        {"other port", entry("example.com", 443, fp, now + 100), "example.com", 8443, false},
        {"other host", entry("example.org", 8443, fp, now + 100), "example.com", 8443, false},
        {"other certificate", entry("example.com", 8443, Certificates::fingerprint(certificates().otherPem), now + 100),
         "example.com", 8443, false},
        {"no expiry", json::Value{{"host", "example.com"}, {"port", 8443}, {"fingerprint", fp}}, "example.com", 8443,
         false},
        {"no port", json::Value{{"host", "example.com"}, {"fingerprint", fp}, {"expiresAt", now + 100}}, "example.com",
         8443, false},
        {"no fingerprint", json::Value{{"host", "example.com"}, {"port", 8443}, {"expiresAt", now + 100}},
         "example.com", 8443, false},
        {"no host", json::Value{{"port", 8443}, {"fingerprint", fp}, {"expiresAt", now + 100}}, "example.com", 8443,
         false},
    };
    // The chain holds only the self-signed leaf in DER and is the same for every case, so only the
    // list decides.
    const std::vector<Bytes> chain{Certificates::der(certificates().selfPem)};
    for (const auto& c : cases) {
        // Each case rewrites the file with its single entry, so no entry from an earlier case is
        // still present.
        writeTrustList(json::Value::array({c.entry}));
        EXPECT_EQ(TrustedCertificateStore::trusts(chain, c.host, c.port, now), c.trusted) << c.name;
    }
}

TEST_F(TrustTest, OneMistypedEntryMakesTheWholeListUnreadable) {
    const std::string fp = Certificates::fingerprint(certificates().selfPem);
    const std::vector<Bytes> chain{Certificates::der(certificates().selfPem)};
    auto good = entry("example.com", 8443, fp, 1'800'000'100);
    auto bad = entry("example.org", 8443, fp, 1'800'000'100);
    bad["port"] = "8443";
    writeTrustList(json::Value::array({good, bad}));
    EXPECT_FALSE(TrustedCertificateStore::trusts(chain, "example.com", 8443, 1'800'000'000));
    writeTrustList(json::Value::array({good, entry("example.org", 8443, fp, 1'800'000'100)}));
    EXPECT_TRUE(TrustedCertificateStore::trusts(chain, "example.com", 8443, 1'800'000'000));
}

// Four refusals run in turn over shared state, and the list is written only once: an empty chain
// with a good key and list, then the key deleted, then a wrong key, then the right key with the
// file removed.
TEST_F(TrustTest, NoKeyNoFileOrNoChainMeansNo) {
    const std::string fp = Certificates::fingerprint(certificates().selfPem);
    const std::vector<Bytes> chain{Certificates::der(certificates().selfPem)};
    writeTrustList(json::Value::array({entry("example.com", 8443, fp, 1'800'000'100)}));
    EXPECT_FALSE(TrustedCertificateStore::trusts({}, "example.com", 8443, 1'800'000'000));

    // Deletes the container key straight from the file keychain, under the same service and
    // account AutofillKeyStore uses.
    platform::FileKeychain(env.keychainDir.path())
        .deleteGenericPassword(
            {std::string(AutofillKeyStore::service), std::string(AutofillKeyStore::account), std::nullopt});
    EXPECT_FALSE(TrustedCertificateStore::trusts(chain, "example.com", 8443, 1'800'000'000)) << "no container key";

    // testKey(0x22) differs from the testKey() the file was sealed with, so the file cannot be
    // opened.
    env.storeKey(testKey(0x22));
    EXPECT_FALSE(TrustedCertificateStore::trusts(chain, "example.com", 8443, 1'800'000'000)) << "another key";

    // Restoring the right key first means the missing file is the only reason left for the last
    // refusal.
    env.storeKey(testKey());
    std::filesystem::remove(trustFile());
    EXPECT_FALSE(TrustedCertificateStore::trusts(chain, "example.com", 8443, 1'800'000'000)) << "no file";
}

// A certificate chain being judged outside a handshake, as OpenSSL hands it to the verify callback.
struct JudgedChain {
    // JudgedChain owns the store, the context and the parsed leaf, and frees all three when it is
    // destroyed. The context is built with no untrusted chain, so it holds the leaf alone.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509* leaf = nullptr;
    explicit JudgedChain(const Bytes& der) {
        // d2i_X509 advances the pointer it is given past the parsed bytes, so a local copy of
        // der.data() is passed.
        const unsigned char* p = der.data();
        leaf = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        X509_STORE_CTX_init(context, store, leaf, nullptr);
    }
    // The context refers to the store, so it is freed first. X509_free does nothing when given a
    // null leaf.
    ~JudgedChain() {
        X509_STORE_CTX_free(context);
        X509_STORE_free(store);
        X509_free(leaf);
    }
};

// A challenge with port 0 is looked up as 443, so the entry listed for 443 is accepted and the
// trace names example.com:443. The same trust at 8443 matches no entry, and a challenge without
// any server trust falls back to default handling as well.
TEST_F(TrustTest, ThePortOfAChallengeWithoutOneIs443AndTheAcceptanceIsTraced) {
    const std::string fp = Certificates::fingerprint(certificates().selfPem);
    // Expiry is set an hour past NetworkClock's time because the delegate judges entries against
    // the real clock.
    writeTrustList(json::Value::array({entry("example.com", 443, fp, NetworkClock::secondsSince1970() + 3600)}));
    JudgedChain chain(Certificates::der(certificates().selfPem));
    ServerTrust trust(chain.context, "example.com");
    TrustDelegate delegate;
    EXPECT_EQ(delegate.urlSession({&trust, "example.com", 0}), TrustDelegate::Disposition::useCredential);
    // The trace is checked right after the accepted challenge, so only that challenge's line can
    // be in it.
    EXPECT_EQ(queues.trace(), std::vector<std::string>{"tls: certificate trusted in the app for example.com:443"});
    EXPECT_EQ(delegate.urlSession({&trust, "example.com", 8443}), TrustDelegate::Disposition::performDefaultHandling);
    EXPECT_EQ(delegate.urlSession({nullptr, "example.com", 443}), TrustDelegate::Disposition::performDefaultHandling);
}

// ---- real handshakes

TEST_F(TrustTest, AServerTheSystemTrustsIsAcceptedWithoutReadingTheList) {
    // The server's certificate is signed by a root the system trusts, so the system's verdict
    // alone accepts it.
    WorkspaceServer server(certificates().signedPem, certificates().signedKey);
    server.answer("GET", "/ping", 200, "pong");
    const auto answer = get(server);
    ASSERT_TRUE(answer) << "transport error " << answer.error().code;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(str(answer->body), "pong");
    // No read of the container key means the list was never opened once the system had accepted
    // the chain; the empty trace confirms that no list acceptance was logged.
    EXPECT_EQ(keychain->reads(std::string(AutofillKeyStore::account)), 0);
    EXPECT_TRUE(queues.trace().empty());
}

TEST_F(TrustTest, AListedSelfSignedServerIsAcceptedForItsHostAndPortOnly) {
    WorkspaceServer server(certificates().selfPem, certificates().selfKey);
    server.answer("GET", "/ping", 200, "pong");
    const auto fp = Certificates::fingerprint(certificates().selfPem);
    const auto later = NetworkClock::secondsSince1970() + 3600;

    // Not listed: refused, and the server never sees the request.
    writeTrustList(json::Value::array());
    // The empty list refuses with -1202. The server records no request because the refusal happens
    // during the handshake, before any HTTP is sent.
    auto answer = get(server);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, -1202);
    EXPECT_TRUE(server.requests().empty());

    writeTrustList(json::Value::array({entry("127.0.0.1", server.port(), fp, later)}));
    answer = get(server);
    ASSERT_TRUE(answer) << "transport error " << answer.error().code;
    EXPECT_EQ(str(answer->body), "pong");
    EXPECT_EQ(queues.trace(), std::vector<std::string>{"tls: certificate trusted in the app for 127.0.0.1:" +
                                                       std::to_string(server.port())});

    // Each handshake reads the list afresh: an entry removed, or one for another port or certificate, refuses.
    for (const auto& list :
         {json::Value::array(), json::Value::array({entry("127.0.0.1", server.port() + 1, fp, later)}),
          json::Value::array(
              {entry("127.0.0.1", server.port(), Certificates::fingerprint(certificates().otherPem), later)})}) {
        // Rewriting the file between requests on the same server shows the list is consulted on
        // each handshake: each of the three lists refuses.
        writeTrustList(list);
        EXPECT_FALSE(get(server)) << list.dump();
    }
}

// wrongNamePem chains to a trusted root but names another host. The system refuses it, and the
// empty list adds no trace; once its fingerprint is listed for this host and port, it is accepted.
TEST_F(TrustTest, AServerCertificateForAnotherNameIsRefusedUnlessListed) {
    WorkspaceServer server(certificates().wrongNamePem, certificates().wrongNameKey);
    server.answer("GET", "/ping", 200, "pong");
    writeTrustList(json::Value::array());
    EXPECT_FALSE(get(server)) << "signed by a trusted root, but not for 127.0.0.1";
    EXPECT_TRUE(queues.trace().empty());

    writeTrustList(
        json::Value::array({entry("127.0.0.1", server.port(), Certificates::fingerprint(certificates().wrongNamePem),
                                  NetworkClock::secondsSince1970() + 3600)}));
    EXPECT_TRUE(get(server));
}

// The self-signed server is listed and first accepted with the key present. After the key is
// deleted, the system-trusted server still passes, while the listed self-signed one is refused
// because the list cannot be opened.
TEST_F(TrustTest, WithoutAContainerKeyOnlyTheSystemDecides) {
    WorkspaceServer trusted(certificates().signedPem, certificates().signedKey);
    WorkspaceServer selfSigned(certificates().selfPem, certificates().selfKey);
    trusted.answer("GET", "/ping", 200, "pong");
    selfSigned.answer("GET", "/ping", 200, "pong");
    writeTrustList(
        json::Value::array({entry("127.0.0.1", selfSigned.port(), Certificates::fingerprint(certificates().selfPem),
                                  NetworkClock::secondsSince1970() + 3600)}));
    ASSERT_TRUE(get(selfSigned)) << "listed, with the key in place";

    platform::FileKeychain(env.keychainDir.path())
        .deleteGenericPassword(
            {std::string(AutofillKeyStore::service), std::string(AutofillKeyStore::account), std::nullopt});
    EXPECT_TRUE(get(trusted));
    EXPECT_FALSE(get(selfSigned));
}

// ---- the request builders

TEST_F(TrustTest, BuildersSetExactlyTheirHeaders) {
    const auto url = *Url::parse("https://example.com/x");
    const auto form = AutofillNetwork::formRequest(url, {{"a", SecretString("b")}});
    const auto get = AutofillNetwork::getRequest(url, "T0KEN");
    const auto json = AutofillNetwork::jsonRequest(url, "PUT", "{}", "T0KEN");

    // Flattens headers into "Name: value" strings in their stored order, so each comparison also
    // checks order and that no other header is present.
    const auto names = [](const UrlRequest& r) {
        std::vector<std::string> out;
        for (const auto& h : r.headers)
            out.push_back(h.first + ": " + std::string(h.second.view()));
        return out;
    };
    // The form request carries no Authorization header; only the GET and JSON builders take a
    // token.
    EXPECT_EQ(form.method, "POST");
    EXPECT_EQ(names(form), std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"});
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(names(get), (std::vector<std::string>{"Accept: application/json", "Authorization: Bearer T0KEN"}));
    EXPECT_TRUE(get.body.empty());
    EXPECT_EQ(json.method, "PUT");
    EXPECT_EQ(names(json), (std::vector<std::string>{"Content-Type: application/json", "Authorization: Bearer T0KEN"}));
    EXPECT_EQ(str(json.body), "{}");
    // Every builder sets a 60-second request timeout, while the session configuration holds 15
    // seconds for both request and resource.
    for (const auto* r : {&form, &get, &json})
        EXPECT_EQ(r->timeoutInterval, std::chrono::seconds(60));
    EXPECT_EQ(AutofillNetwork::session().configuration().timeoutIntervalForRequest, std::chrono::seconds(15));
    EXPECT_EQ(AutofillNetwork::session().configuration().timeoutIntervalForResource, std::chrono::seconds(15));
}

TEST_F(TrustTest, FormValuesKeepLettersOfEveryScriptAndEncodeTheRest) {
    const struct {
        std::string value, encoded;
    } cases[] = {
        {"a b", "a%20b"},
        {"a+b", "a%2Bb"},
        {"a/b", "a%2Fb"},
        {"caf\u00e9", "caf\u00e9"},
        {"-._~", "-._~"},
        {"x=y&z", "x%3Dy%26z"},
        {"\u0661\u0662", "\u0661\u0662"},
        {"\u20ac", "%E2%82%AC"}, // a currency sign is no letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(AutofillNetwork::formEncode({{"k", SecretString(c.value)}})), "k=" + c.encoded) << c.value;
    // Pairs are joined with '&' in the order they were given.
    EXPECT_EQ(str(AutofillNetwork::formEncode({{"a", SecretString("1")}, {"b", SecretString("2")}})), "a=1&b=2");
}

// This is checked on the wire: the value "a b/c" arrives as q=a%20b%2Fc. There is no authorization
// header, because the form builder takes no token, and no Expect header.
TEST_F(TrustTest, TheServerReceivesWhatTheBuildersMade) {
    WorkspaceServer server(certificates().signedPem, certificates().signedKey);
    server.answer("POST", "/form", 200);
    const auto sent = AutofillNetwork::session().data(
        AutofillNetwork::formRequest(*Url::parse(server.url("/form")), {{"q", SecretString("a b/c")}}));
    ASSERT_TRUE(sent);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "q=a%20b%2Fc");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(requests[0].header("authorization"));
    EXPECT_FALSE(requests[0].header("expect"));
}

// ---- what the session does with odd answers

TEST_F(TrustTest, RedirectsAreNotFollowedSoTheTokenStaysWithTheNamedServer) {
    // The 302 comes back as the answer itself. elsewhere records nothing, so the bearer token
    // never reaches the Location host.
    WorkspaceServer server(certificates().signedPem, certificates().signedKey);
    WorkspaceServer elsewhere(certificates().signedPem, certificates().signedKey);
    elsewhere.answer("GET", "/steal", 200, "thanks");
    server.setRules(json::Value::array({json::Value{
        {"method", "GET"}, {"path", "/ping"}, {"status", 302}, {"headers", {{"Location", elsewhere.url("/steal")}}}}}));
    const auto answer = get(server);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 302);
    EXPECT_TRUE(elsewhere.requests().empty());
}

// The session speaks HTTPS only: a request for another scheme fails as an unsupported address without a
// connection; and it sends the path as the request holds it, dot segments included.
TEST_F(TrustTest, OnlyHttpsIsSpokenAndPathsTravelAsBuilt) {
    // PlainListener reports whether anything connected. The http request fails with -1002 and
    // wasContacted stays false, so the refusal happens before any connection.
    PlainListener clearText;
    const auto plain =
        AutofillNetwork::session().data(AutofillNetwork::getRequest(*Url::parse(clearText.url("/x")), "SECRET"));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().code, -1002);
    EXPECT_FALSE(clearText.wasContacted());
    // Url::forRequest refuses http in either case and accepts an uppercase HTTPS scheme. With the
    // extra list {"a", ""}, the same https address is refused.
    EXPECT_FALSE(Url::forRequest(clearText.url("/x")));
    EXPECT_FALSE(Url::forRequest("HTTP://example.com/x"));
    EXPECT_TRUE(Url::forRequest("HTTPS://example.com/x"));
    EXPECT_FALSE(Url::forRequest("https://example.com/a/b", {"a", ""}));

    WorkspaceServer server(certificates().signedPem, certificates().signedKey);
    // The rule is registered under the unnormalised path, so it answers 200 only if "/a/../b/./c"
    // reaches the server verbatim.
    server.answer("GET", "/a/../b/./c", 200, "");
    const auto answer = get(server, "/a/../b/./c");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(server.requests().at(0).path, "/a/../b/./c");
}

// A token comes from the credentials file or an identity provider's answer; one holding a line break would add
// header lines of its own choosing (or a body) to the request. Such a request is not sent at all.
TEST_F(TrustTest, AHeaderValueWithALineBreakOrNulIsNeverSent) {
    WorkspaceServer server(certificates().signedPem, certificates().signedKey);
    server.answer("GET", "/ping", 200, "");
    // The four tokens carry CR LF, LF, CR and NUL. The NUL one is built with an explicit length of
    // 5, because a plain literal would end at the NUL.
    for (const std::string& token : std::vector<std::string>{"tok\r\nX-Injected: yes", "tok\nX-Injected: yes", "tok\rX",
                                                             std::string("tok\0X", 5)}) {
        const auto sent =
            AutofillNetwork::session().data(AutofillNetwork::getRequest(*Url::parse(server.url("/ping")), token));
        // The message prints the length, not the token, so control characters stay out of the
        // output.
        EXPECT_FALSE(sent) << "token " << token.size() << " characters long";
    }
    EXPECT_TRUE(server.requests().empty());
    // A clean request afterwards still succeeds, showing the refusals left the session usable.
    const auto plain = get(server);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
}

// Each rule produces one failure. A non-HTTP reply still counts as an answer, only without a
// status. A dropped connection gives -1005. A body of 16 × 1,048,577 = 16,777,232 bytes, 16 past
// 16 MiB, gives -1103.
TEST_F(TrustTest, TransportFailuresCarryTheirCodes) {
    WorkspaceServer server(certificates().signedPem, certificates().signedKey);
    server.setRules(
        json::Value::array({json::Value{{"method", "GET"}, {"path", "/raw"}, {"action", "raw"}, {"raw", "hello\n"}},
                            json::Value{{"method", "GET"}, {"path", "/close"}, {"action", "close"}},
                            json::Value{{"method", "GET"},
                                        {"path", "/huge"},
                                        {"status", 200},
                                        {"bodyRepeat", {"0123456789abcdef", 1024 * 1024 + 1}}}}));
    const auto raw = get(server, "/raw");
    ASSERT_TRUE(raw) << "an answer that is not HTTP still is an answer";
    EXPECT_FALSE(raw->status);

    const auto closed = get(server, "/close");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, -1005);

    const auto huge = get(server, "/huge");
    ASSERT_FALSE(huge) << "answers above 16 MiB are refused";
    EXPECT_EQ(huge.error().code, -1103);

    // The server is created to get a port and then destroyed, so the later request finds nothing
    // listening there and fails with -1004.
    auto gone = std::make_unique<WorkspaceServer>(certificates().signedPem, certificates().signedKey);
    const int port = gone->port();
    gone.reset();
    const auto refused = AutofillNetwork::session().data(
        AutofillNetwork::getRequest(*Url::parse("https://127.0.0.1:" + std::to_string(port) + "/"), "t"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, -1004);

    // An ftp address also fails with -1002, the same code as the clear-text http request above.
    const auto other =
        AutofillNetwork::session().data(AutofillNetwork::getRequest(*Url::parse("ftp://127.0.0.1/x"), "t"));
    ASSERT_FALSE(other) << "only http and https are spoken";
    EXPECT_EQ(other.error().code, -1002);
}

// parse accepts absolute http and https URLs, including bracketed IPv6 and valid percent escapes.
// It refuses raw spaces, braces, '|', non-ASCII, non-hex or truncated escapes, a missing scheme
// and empty text.
TEST(UrlTest, OnlyWellFormedAbsoluteUrlsPass) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"https://api.example.com/v1/", true},
        {"https://api.example.com:8443/v1/vaults/A-1_b.c~/entries", true},
        {"https://example.com/a%2Fb?x=1&y=2#f", true},
        {"http://[::1]:8080/", true},
        {"https://example.com/a b", false},
        {"https://example.com/{id}", false},
        {"https://example.com/a|b", false},
        {"https://example.com/caf\u00e9", false},
        {"https://example.com/%zz", false},
        {"https://example.com/%4", false},
        {"example.com/token", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Url::parse(c.text).has_value(), c.valid) << c.text;

    // Without an explicit port, https gives 443 and http gives 80. The path keeps %2F escaped. An
    // IPv6 host is returned without its brackets.
    EXPECT_EQ(Url::parse("https://example.com/x")->port(), 443);
    EXPECT_EQ(Url::parse("http://example.com/x")->port(), 80);
    EXPECT_EQ(Url::parse("https://example.com:8443/x")->port(), 8443);
    EXPECT_EQ(Url::parse("https://Example.com/a%2Fb/c?q=1")->path(), "/a%2Fb/c");
    EXPECT_EQ(Url::parse("http://[::1]:8080/")->host(), "::1");
}

} // namespace
