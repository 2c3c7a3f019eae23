/*
 * Tests the credential provider pieces. A recording extension context keeps the first request
 * outcome and sets later ones aside. The describe function turns an outcome into JSON and conceals
 * secrets unless asked to reveal them. A JSON-file identity store has a top-level enabled flag
 * that gates replacements, and a recording identity store holds every completion until the test
 * answers it. Each test drives an object through its calls and callbacks, then checks what the
 * object recorded or reported.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/authentication_services/CredentialProviderExtensionContext.h"
#include "platform/authentication_services/JsonCredentialIdentityStore.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;

// With expiredReply set, the first completion handler hears true. The cancellation and the
// one-time code that follow go to ignored() in call order, and their handlers are never called, so
// heard ends with a single value.
TEST(RecordingCredentialContext, TheFirstOutcomeWinsAndLaterOnesAreKeptApartWithoutTheirHandlers) {
    RecordingCredentialContext context;
    context.expiredReply = true;
    std::vector<bool> heard;
    context.completeRequest({"ann", SecretString("pw")}, [&](bool expired) { heard.push_back(expired); });
    context.cancelRequest(extensionError(ExtensionErrorCode::userCanceled));
    context.completeOneTimeCodeRequest({SecretString("123456")}, [&](bool) { heard.push_back(false); });

    ASSERT_NE(context.password(), nullptr);
    EXPECT_EQ(context.password()->user, "ann");
    EXPECT_TRUE(context.hadCompletionHandler());
    EXPECT_EQ(heard, std::vector<bool>{true}); // only the first completion is answered
    // The cancellation is at index 0 and the one-time code is at index 1. cancellation() stays
    // null because the cancel came after a completion had already won.
    ASSERT_EQ(context.ignored().size(), 2u);
    EXPECT_EQ(std::get<Error>(context.ignored()[0]).code, 1);
    EXPECT_EQ(context.cancellation(), nullptr);
}

// Each enum value is cast straight to the int64 error code, so the enum's values are the codes
// callers see.
TEST(RecordingCredentialContext, CancellationsCarryTheExtensionDomainAndTheirCode) {
    for (const auto code :
         {ExtensionErrorCode::failed, ExtensionErrorCode::userCanceled, ExtensionErrorCode::userInteractionRequired}) {
        RecordingCredentialContext context;
        context.cancelRequest(extensionError(code));
        ASSERT_NE(context.cancellation(), nullptr);
        EXPECT_EQ(context.cancellation()->domain, "ASExtensionErrorDomain");
        EXPECT_EQ(context.cancellation()->code, static_cast<std::int64_t>(code));
    }
}

// With reveal false, a password is replaced by its length (7 for hunter2) and must not appear
// anywhere in the dump. With reveal true, the plain text is written.
TEST(OutcomeDescription, ConcealsPasswordsAndCodesUnlessAskedToRevealThem) {
    const RequestOutcome fill = PasswordCredential{"ann", SecretString("hunter2")};
    const auto concealed = describe(fill, false);
    EXPECT_EQ(concealed.dump().find("hunter2"), std::string::npos);
    EXPECT_EQ(concealed["password"]["concealedLength"], 7);
    EXPECT_EQ(describe(fill, true)["password"], "hunter2");

    // Byte fields come out as encoded strings rather than number arrays, and are checked against
    // fixed expected text.
    const RequestOutcome assertion = PasskeyAssertionCredential{{3}, "shop.test", {1, 2}, {}, {0xFF}, {9, 9, 9}};
    const auto json = describe(assertion, false);
    EXPECT_EQ(json["outcome"], "passkeyAssertion");
    EXPECT_EQ(json["credentialID"], "CQkJ");
    EXPECT_EQ(json["authenticatorData"], "/w==");
    // An error outcome is described with its numeric code.
    EXPECT_EQ(describe(extensionError(ExtensionErrorCode::userInteractionRequired), false)["code"], 100);
}

// The test never creates the state folder under dir, so the store has to make it when it first
// writes.
TEST(JsonCredentialIdentityStore, ReplacesTheWholeSetAndReadsItBack) {
    keel::test::TempDir dir;
    JsonCredentialIdentityStore store(dir.path() / "state" / "identities.json");
    std::optional<bool> enabled;
    store.getCredentialIdentityStoreState([&](CredentialIdentityStoreState state) { enabled = state.isEnabled; });
    EXPECT_EQ(enabled, true); // nothing written yet: on by default

    // There is one identity of each kind, and one has its optional field empty, so the round trip
    // covers every alternative.
    const std::vector<CredentialIdentity> identities{
        PasswordCredentialIdentity{{"shop.test", CredentialServiceIdentifier::Type::domain}, "ann", "E1"},
        PasskeyCredentialIdentity{"shop.test", "ann", {1, 2}, {3}, "E2"},
        OneTimeCodeCredentialIdentity{{"https://x.test/", CredentialServiceIdentifier::Type::url}, "x", std::nullopt},
    };
    std::optional<bool> success;
    store.replaceCredentialIdentityEntries(identities, [&](bool ok, std::optional<Error>) { success = ok; });
    EXPECT_EQ(success, true);
    // Reading back must compare equal to exactly what was written, in the same order.
    EXPECT_EQ(store.identities(), identities);
    const auto text = keel::test::readFile(dir.path() / "state" / "identities.json");
    EXPECT_NE(text.find("\"credentialID\": \"AQI=\""), std::string::npos);

    // Both replace calls swap the whole set, and an empty list clears it.
    store.replaceCredentialIdentities({}, [&](bool ok, std::optional<Error>) { success = ok; });
    EXPECT_EQ(success, true);
    EXPECT_EQ(store.identities(), std::vector<CredentialIdentity>{});
}

// A store can be off in two ways: its file says enabled is false, or it was built with no path.
// Both report isEnabled false and refuse a replacement with an error.
TEST(JsonCredentialIdentityStore, ADisabledProviderOrAMissingStateFolderRefusesTheReplacement) {
    keel::test::TempDir dir;
    keel::test::writeFile(dir.path() / "identities.json", R"({"enabled": false, "identities": []})");
    JsonCredentialIdentityStore disabled(dir.path() / "identities.json");
    JsonCredentialIdentityStore nowhere(std::nullopt);
    for (auto* store : {&disabled, &nowhere}) {
        std::optional<bool> enabled;
        store->getCredentialIdentityStoreState([&](CredentialIdentityStoreState state) { enabled = state.isEnabled; });
        EXPECT_EQ(enabled, false);
        std::optional<Error> error;
        bool ok = true;
        store->replaceCredentialIdentities({PasswordCredentialIdentity{{"a.test"}, "u", "E"}},
                                           [&](bool success, std::optional<Error> e) {
                                               ok = success;
                                               error = e;
                                           });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error);
    }
    // A refused replacement must leave the file byte for byte as it was.
    EXPECT_EQ(keel::test::readFile(dir.path() / "identities.json"), R"({"enabled": false, "identities": []})");
}

// Only a boolean false as the last top-level enabled member read before identities turns the
// provider off. Strings, null, nested objects and arrays leave it on. The truncated first case
// still reads false because reading stops after identities. A file that fails to parse before that
// point counts as absent, and an absent file means enabled.
TEST(JsonCredentialIdentityStore, OnlyATopLevelEnabledFalseInAnObjectTurnsTheProviderOff) {
    // The store writes "enabled" first; once "identities" follows it, the rest is not read.
    const struct {
        const char* file;
        bool enabled;
    } cases[] = {
        {R"({"enabled": false, "identities": [)", false},
        {R"({"enabled": true, "identities": [], "enabled": false})", true},
        {R"({"identities": [{"enabled": false}], "enabled": false})", false},
        {R"({"enabled": true})", true},
        {R"({"enabled": "false"})", true},
        {R"({"enabled": null})", true},
        {R"({"enabled": false, "enabled": true})", true}, // the last member counts
        {R"({"enabled": true, "enabled": false})", false},
        {R"({"enabled": {"enabled": false}})", true},
        {R"({"other": {"enabled": false}})", true},
        {R"({"enabled": false, "other": [)", true}, // not JSON: as if there were no file
        {R"([{"enabled": false}])", true},
        {"", true},
    };
    // One folder is reused and the file is rewritten for each case. A new store is built each time
    // so no earlier reading carries over.
    keel::test::TempDir dir;
    for (const auto& c : cases) {
        keel::test::writeFile(dir.path() / "identities.json", c.file);
        JsonCredentialIdentityStore store(dir.path() / "identities.json");
        std::optional<bool> enabled;
        store.getCredentialIdentityStoreState([&](CredentialIdentityStoreState state) { enabled = state.isEnabled; });
        EXPECT_EQ(enabled, c.enabled) << c.file;
    }
}

// The recording store calls no completion on its own. answerState and answerReplacement each
// answer the oldest pending call and return false when none is left. replacements() marks entries
// true for calls made through replaceCredentialIdentityEntries.
TEST(RecordingCredentialIdentityStore, HoldsEveryCompletionUntilTheTestAnswersIt) {
    RecordingCredentialIdentityStore store;
    int states = 0;
    std::vector<bool> replies;
    store.getCredentialIdentityStoreState([&](CredentialIdentityStoreState) { ++states; });
    store.replaceCredentialIdentities({PasswordCredentialIdentity{{"a.test"}, "u", "E"}},
                                      [&](bool ok, std::optional<Error>) { replies.push_back(ok); });
    store.replaceCredentialIdentityEntries({}, [&](bool ok, std::optional<Error>) { replies.push_back(ok); });
    EXPECT_EQ(states, 0);
    EXPECT_EQ(store.pendingStateQueries(), 1u);
    EXPECT_EQ(store.pendingReplacements(), 2u);

    EXPECT_TRUE(store.answerState({true, false}));
    // Only one state query was queued, so a second answer finds nothing.
    EXPECT_FALSE(store.answerState({true, false}));
    EXPECT_TRUE(store.answerReplacement(false));
    EXPECT_TRUE(store.answerReplacement(true));
    EXPECT_EQ(states, 1);
    EXPECT_EQ(replies, (std::vector<bool>{false, true}));
    const auto made = store.replacements();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(made[0].entries);
    EXPECT_TRUE(made[1].entries);
    EXPECT_EQ(made[0].identities.size(), 1u);
}

} // namespace
