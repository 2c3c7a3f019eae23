/*
 * Tests filling a password without showing any view. The controller is handed an identity or a
 * generic request, and it either completes the extension context with a user and password or
 * cancels it with code 100, traced as asking for the picker. Each test reseeds the projection and
 * makes a fresh controller per request. It checks the credential, the cancel code, the trace lines
 * and the usage records written in the projection root. TearDown fails the test if any trace line
 * holds the text "secret", which seeded passwords such as alice-secret contain.
 */
#include <gtest/gtest.h>

#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/store/ProjectionReplacement.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/provider/RecordingViewHost.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/ProjectionBuilder.h"

namespace {

using namespace keelfill;
using platform::CredentialServiceIdentifier;
using platform::PasswordCredentialIdentity;
namespace fs = std::filesystem;

using keelfill::test::env;

// A login entry; without a password its password is held by the server.
json::Value entry(std::string id, std::string name, std::string url, std::optional<std::string> user,
                  std::optional<std::string> password) {
    // The username is set only when given; without a password the entry gets a resolvePassword
    // reference of "R-" plus its id instead, so E3 gets R-E3.
    json::Value data = json::Value::object();
    if (user)
        data["username"] = *user;
    if (password)
        data["password"] = test::sealed(*password);
    else
        data["resolvePassword"] = "R-" + id;
    return test::login(std::move(id), std::move(name), std::move(url), std::move(data));
}

class SilentFill : public ::testing::Test {
protected:
    // The gate number goes to the projection builder; the tests below show 0 filling, while 1, 2
    // and 7 refuse.
    void seed(int gate, json::Value entries) {
        env.reseed(test::ProjectionBuilder(gate).vault("business-autofill", "u", "V1", std::move(entries)));
    }
    void SetUp() override {
        seed(0, json::Value::array({
                    entry("E1", "Mail", "mail.example.com", "alice", "alice-secret"),
                    entry("E2", "Shop", "shop.example.com", std::nullopt, "shop-secret"),
                    entry("E3", "Held", "mail.example.com", "held", std::nullopt),
                    entry("E4", "Twin A", "twin.example.com", "a", "pw-a"),
                    entry("E5", "Twin B", "twin.example.com", "b", "pw-b"),
                }));
    }
    void TearDown() override { trace.expectNoneContains("secret"); }

    // A controller as the system makes it, with a fresh context for one request.
    std::unique_ptr<CredentialProviderViewController> controller() {
        // loadView runs here, which is why host->loaded reads 480x600 after a silent fill that
        // mounts nothing.
        auto c = std::make_unique<CredentialProviderViewController>(host);
        c->setExtensionContext(context);
        c->loadView();
        return c;
    }
    int usageRecords(std::string_view action) const {
        // Counts files named usage-* in the projection root whose text starts with the action
        // followed by |QuickType|, so one completed fill shows as one Fill record.
        int n = 0;
        for (const auto& file : fs::directory_iterator(env.root()))
            if (file.path().filename().string().starts_with("usage-") &&
                keel::test::readFile(file.path()).starts_with(std::string(action) + "|QuickType|"))
                ++n;
        return n;
    }
    std::optional<std::int64_t> cancelCode() const {
        // Empty when the context was never cancelled, so a completed fill reads as no code.
        return context->cancellation() ? std::optional(context->cancellation()->code) : std::nullopt;
    }

    test::TraceLines trace;
    std::shared_ptr<test::RecordingViewHost> host = std::make_shared<test::RecordingViewHost>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
};

PasswordCredentialIdentity identity(std::string service, std::optional<std::string> record) {
    // The identity's user is the fixed text "ignored", and the first test still gets alice back,
    // so on a whole read the filled user comes from the record.
    return {{std::move(service), CredentialServiceIdentifier::Type::domain}, "ignored", std::move(record)};
}

TEST_F(SilentFill, ARecordFoundByItsIdentifierIsFilled) {
    controller()->provideCredentialWithoutUserInteraction(identity("other.example.org", "E1"));
    ASSERT_NE(context->password(), nullptr);
    EXPECT_EQ(context->password()->user, "alice");
    EXPECT_TRUE(context->password()->password == SecretString("alice-secret"));
    // userChars=5 is the length of alice and recordIdChars=2 that of E1: the trace carries
    // lengths, not the values.
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"silent fill: asked (recordIdChars=2)",
                                                       "silent fill: completing (byId=true) userChars=5",
                                                       "silent fill: host returned expired=false"}));
    EXPECT_EQ(usageRecords("Fill"), 1);
    EXPECT_EQ(host->loaded, (ViewSize{480, 600}));
    EXPECT_TRUE(host->mounts.empty());
}

TEST_F(SilentFill, WithoutAnIdentifierTheOneRecordForTheHostIsFilledEvenWithoutAUserName) {
    // With no record id, the host is taken from the URL, shop.example.com; that host has one
    // record, E2, whose missing user fills as empty text.
    controller()->provideCredentialWithoutUserInteraction(identity("https://shop.example.com/login", std::nullopt));
    ASSERT_NE(context->password(), nullptr);
    EXPECT_EQ(context->password()->user, "");
    EXPECT_TRUE(trace.has("silent fill: completing (byId=false) userChars=0"));
    EXPECT_TRUE(trace.has("silent fill: asked (recordIdChars=0)"));
}

TEST_F(SilentFill, WhatCannotBeFilledSilentlyAsksForThePicker) {
    const struct {
        const char* what;
        PasswordCredentialIdentity identity;
    } cases[] = {
        // E3's password is held by the server: no fallback to E1, the other record of that host.
        {"a record without a password", identity("mail.example.com", "E3")},
        {"two records for the host", identity("twin.example.com", std::nullopt)},
        {"nothing for the host", identity("nowhere.example.com", "missing")},
        {"no service at all", identity("", std::nullopt)},
    };
    for (const auto& c : cases) {
        context = std::make_shared<platform::RecordingCredentialContext>();
        controller()->provideCredentialWithoutUserInteraction(c.identity);
        EXPECT_EQ(cancelCode(), 100) << c.what;
    }
    // Only the E3 case is traced byId=true: the id "missing" names no record and ends up traced
    // byId=false, like the two cases that have no id.
    EXPECT_EQ(trace.count("silent fill: unresolved (byId=true), asking for the picker"), 1u);
    EXPECT_EQ(trace.count("silent fill: unresolved (byId=false), asking for the picker"), 3u);
    // No cancelled request writes a usage record.
    EXPECT_EQ(usageRecords("Fill"), 0);
}

TEST_F(SilentFill, AClosedGateIsRefusedWithItsNameInTheTrace) {
    // Each pass reseeds with another gate and uses a fresh context; gate 1 is traced as biometric,
    // and gates 2 and 7 both as appUnlockRequired.
    for (const auto& [gate, name] : {std::pair{1, "biometric"}, {2, "appUnlockRequired"}, {7, "appUnlockRequired"}}) {
        seed(gate, json::Value::array({entry("E1", "Mail", "mail.example.com", "alice", "alice-secret")}));
        context = std::make_shared<platform::RecordingCredentialContext>();
        controller()->provideCredentialWithoutUserInteraction(identity("mail.example.com", "E1"));
        EXPECT_EQ(cancelCode(), 100);
        EXPECT_EQ(trace.lines().back(), std::string("silent fill: refused, gate is ") + name);
    }
}

TEST_F(SilentFill, GenericRequestsFillOnlyPasswordIdentities) {
    controller()->provideCredentialWithoutUserInteraction(
        platform::CredentialRequest{platform::PasswordCredentialRequest{identity("x", "E1")}});
    ASSERT_NE(context->password(), nullptr);
    // A generic request first traces its class name and then takes the identity path, which fills
    // E1 by its id.
    EXPECT_EQ(trace.lines().front(), "silent request: ASPasswordCredentialRequest");

    // A password request carrying a passkey identity is refused as well, so the kind of identity
    // decides, not the kind of request.
    const platform::CredentialRequest refused[] = {
        platform::PasskeyCredentialRequest{
            platform::PasskeyCredentialIdentity{"example.com", "ann", {1}, {2}, "P1"}, {}, "required", {}},
        platform::PasswordCredentialRequest{platform::PasskeyCredentialIdentity{"example.com", "ann", {1}, {2}, "E1"}},
        platform::OtherCredentialRequest{"ASFutureCredentialRequest"},
    };
    for (const auto& request : refused) {
        context = std::make_shared<platform::RecordingCredentialContext>();
        const auto before = trace.lines().size();
        controller()->provideCredentialWithoutUserInteraction(request);
        EXPECT_EQ(cancelCode(), 100);
        EXPECT_EQ(trace.lines().size(), before + 1); // the class name line alone
        EXPECT_EQ(trace.lines().back(), "silent request: " + platform::className(request));
    }
}

PasswordCredentialIdentity identityOf(std::string service, std::string record, std::string user) {
    // Unlike identity(), the user here is the caller's, because the partial-read cases below check
    // it against the record.
    return {{std::move(service), CredentialServiceIdentifier::Type::domain}, std::move(user), std::move(record)};
}

// Where a read misses part of the records, the first record with an id may be in that part: a record found by its id
// then fills only for an identity it is published as itself, its user and its host or lower-cased name. Here the
// cloud tree, which holds the first E1 and E5, is caught in a commit (its mark names another folder for it), and the
// zorvex tree is read whole.
TEST_F(SilentFill, WhereThePartNotReadMayHoldTheRecordAskedForOnlyAnIdentityTheRecordIsPublishedAsFills) {
    // Both vaults hold an E1 and an E5, so once part of the projection may be unread, an id alone
    // does not settle which record is meant.
    env.reseed(
        test::ProjectionBuilder(0)
            .vault("business-autofill", "u", "V1",
                   json::Value::array({entry("E1", "Mail", "mail.example.com", "alice", "alice-secret"),
                                       entry("E5", "Shop", "shop.example.com", "ann", "ann-secret")}))
            .vault("zorvex-autofill", "zu", "ZV",
                   json::Value::array({
                       test::zorvexLogin("E1", "ZV", "Other", "elsewhere.example.com", "mallory", "m-secret"),
                       test::zorvexLogin("E2", "ZV", "Bank", "login.bank.example.com", "bob", "bob-secret"),
                       test::zorvexLogin("E3", "ZV", "Router", "https://router.example.com/admin", "", "router-secret"),
                       test::zorvexLogin("E4", "ZV", "shop.example", "evil.example", "ann", "evil-secret"),
                       test::zorvexLogin("E5", "ZV", "Shop", "shop.example.com", "ann", "twin-secret"),
                       test::zorvexLogin("E6", "ZV", "Bücher", "Bücher.example:8443", "Ann", "books-secret"),
                   })));
    // Read whole, the first E1 fills, whoever the identity names.
    for (const char* user : {"alice", "mallory", ""}) {
        context = std::make_shared<platform::RecordingCredentialContext>();
        controller()->provideCredentialWithoutUserInteraction(identityOf("mail.example.com", "E1", user));
        ASSERT_NE(context->password(), nullptr) << user;
        EXPECT_EQ(context->password()->user, "alice");
    }

    // A staging folder whose mark names business-autofill makes the reads below treat that tree as
    // caught mid-commit.
    const auto staged = env.root() / (std::string(ProjectionReplacement::stagingPrefix) + "test");
    fs::create_directories(staged);
    keel::test::writeFile(staged / ProjectionReplacement::markName,
                          ProjectionReplacement::markText({1, {{"business-autofill", 1}}}));
    // Traced case by case: E2 fills for its host login.bank.example.com in any letter case and for
    // its lower-cased name bank, but not for a parent, a sibling, a subdomain, a URL of the host,
    // or any user other than exactly bob. E3, held as a URL with no user, fills for that URL or
    // for its name router, and only with an empty user. E6 needs its port and its non-ASCII form,
    // not punycode.
    const struct {
        const char* what;
        PasswordCredentialIdentity identity;
        std::optional<std::string> fills; // the password filled; nothing: cancelled for the picker
    } cases[] = {
        {"another login with the id", identityOf("mail.example.com", "E1", "alice"), std::nullopt},
        {"the login at its host", identityOf("login.bank.example.com", "E2", "bob"), "bob-secret"},
        {"its host in capitals", identityOf("LOGIN.Bank.example.COM", "E2", "bob"), "bob-secret"},
        {"its lower-cased name", identityOf("bank", "E2", "bob"), "bob-secret"},
        {"the parent domain", identityOf("bank.example.com", "E2", "bob"), std::nullopt},
        {"a subdomain", identityOf("x.login.bank.example.com", "E2", "bob"), std::nullopt},
        {"a sibling", identityOf("www.bank.example.com", "E2", "bob"), std::nullopt},
        {"a URL of its host", identityOf("https://login.bank.example.com/in", "E2", "bob"), std::nullopt},
        {"an identity without a user", identityOf("login.bank.example.com", "E2", ""), std::nullopt},
        {"the user in another case", identityOf("login.bank.example.com", "E2", "Bob"), std::nullopt},
        {"another user", identityOf("login.bank.example.com", "E2", "mallory"), std::nullopt},
        {"another site", identityOf("elsewhere.example.org", "E2", "bob"), std::nullopt},
        {"a URL as the record holds it", identityOf("https://router.example.com/admin", "E3", ""), "router-secret"},
        {"the name of a login without a user", identityOf("router", "E3", ""), "router-secret"},
        {"the host inside its URL", identityOf("router.example.com", "E3", ""), std::nullopt},
        {"a login without a user, for a user", identityOf("router", "E3", "bob"), std::nullopt},
        {"no service", identityOf("", "E3", ""), std::nullopt},
        {"a name that is a domain, as its name", identityOf("shop.example", "E4", "ann"), "evil-secret"},
        {"a name that is a domain, for a subdomain", identityOf("x.shop.example", "E4", "ann"), std::nullopt},
        {"a twin published as the identity too", identityOf("shop.example.com", "E5", "ann"), "twin-secret"},
        {"a host with capitals, a port and a non-ASCII name", identityOf("Bücher.example:8443", "E6", "Ann"),
         "books-secret"},
        {"the same, lower-cased", identityOf("bücher.example:8443", "E6", "Ann"), "books-secret"},
        {"the same, without the port", identityOf("bücher.example", "E6", "Ann"), std::nullopt},
        {"the same, in punycode", identityOf("xn--bcher-kva.example:8443", "E6", "Ann"), std::nullopt},
    };
    // Counted so the trace can be checked to hold as many refusal lines as there were cancelled
    // cases.
    std::size_t cancelled = 0;
    for (const auto& c : cases) {
        context = std::make_shared<platform::RecordingCredentialContext>();
        controller()->provideCredentialWithoutUserInteraction(c.identity);
        if (c.fills) {
            ASSERT_NE(context->password(), nullptr) << c.what;
            // A fill returns the identity's user, which in every filling case here equals the
            // record's user.
            EXPECT_EQ(context->password()->user, c.identity.user) << c.what;
            EXPECT_TRUE(context->password()->password == SecretString(*c.fills)) << c.what;
        } else {
            ++cancelled;
            EXPECT_EQ(context->password(), nullptr) << c.what;
            EXPECT_EQ(cancelCode(), 100) << c.what;
        }
    }
    // The refusal line appears exactly as often as cases were cancelled, including the case with
    // no service.
    EXPECT_EQ(trace.count("silent fill: the record found by id is not the identity's login"), cancelled);
}

// request() turns an optional service identifier into a host or an application id. An absent or
// empty identifier gives neither. A URL gives its lower-cased host without the path, a dotted name
// reads as a host, and a name without a dot becomes an application id. keyword stays unset in each
// case.
TEST(ControllerRequests, AServiceIdentifierBecomesAHostOrAnApplicationIdentifier) {
    const struct {
        std::optional<std::string> identifier;
        std::optional<std::string> host;
        std::optional<std::string> appId;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"https://Login.Example.com/path", "login.example.com", std::nullopt},
        {"shop.example.com", "shop.example.com", std::nullopt},
        {"com.example.app", "com.example.app", std::nullopt}, // reads as a host: it has dots
        {"localhost", std::nullopt, "localhost"},
        {"My App", std::nullopt, "My App"},
    };
    for (const auto& c : cases) {
        std::optional<CredentialServiceIdentifier> service;
        if (c.identifier)
            service = CredentialServiceIdentifier{*c.identifier, CredentialServiceIdentifier::Type::url};
        // A null pointer stands for no service at all.
        const auto request = CredentialProviderViewController::request(service ? &*service : nullptr);
        EXPECT_EQ(request.host, c.host) << c.identifier.value_or("<none>");
        EXPECT_EQ(request.appId, c.appId) << c.identifier.value_or("<none>");
        EXPECT_FALSE(request.keyword);
    }
}

} // namespace
