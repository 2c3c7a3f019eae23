// Without an App Group container: no lock file to serialise renewals with, no local records; saves still work.

#include <cstdlib>

#include <gtest/gtest.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/EntryWriter.h"
#include "autofill/connectivity/NetworkClock.h"
#include "autofill/connectivity/RefreshLock.h"
#include "autofill/connectivity/SharedTokenSlot.h"
#include "autofill/connectivity/TokenRefresh.h"
#include "autofill/store/AutofillPaths.h"
#include "tests/connectivity/ConnectivityTestSupport.h"
#include "tests/support/NoContainer.h"

using namespace keelfill;
using namespace keelfill::test;

namespace {

// Built once at namespace scope, so the keychain and data-home paths it provides, and the missing
// container root, hold for the whole program.
const keel::test::NoContainer env;

TEST(NoContainerTest, LockIsUnsharedAndRenewalAndSavesGoOn) {
    // Precondition: no root path resolves, which is what makes every later step run without a
    // container.
    ASSERT_FALSE(AutofillPaths::root());
    Queues queues;
    AutofillNetwork::session().setAnchors(certificates().rootPem);

    std::optional<RefreshLock::Acquisition> got;
    // The acquisition arrives through a callback on the queues, so it is only set after run()
    // drains them; with no root to hold a lock file, it is the Unshared alternative.
    RefreshLock::acquire([&](RefreshLock::Acquisition a) { got = std::move(a); });
    queues.run();
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<RefreshLock::Unshared>(*got));

    WorkspaceServer server(certificates().signedPem, certificates().signedKey);
    // The token endpoint grants SECRET-NEW and the entries endpoint accepts the post, so only a
    // missing container could make the flow fail.
    server.setRules(json::Value::array({rule("POST", "/token", 200, R"({"access_token":"SECRET-NEW"})"),
                                        rule("POST", "/api/vaults/V1/entries", 201)}));
    // An expiresAt of 1 is long past, so the stored token counts as expired and the refresh
    // exchange must run.
    const std::string expired =
        json::Value{{"accessToken", "SECRET-OLD"}, {"refreshToken", "SECRET-R"}, {"expiresAt", 1}}.dump();
    platform::FileKeychain(env.keychain.path())
        .addGenericPassword(SharedTokenSlot::baseQuery("slot", true),
                            std::span(reinterpret_cast<const std::uint8_t*>(expired.data()), expired.size()));
    WorkspaceCredential credential;
    credential.kind = "zorvex";
    credential.tokenSlot = "slot";
    credential.tokenEndpoint = server.url("/token");
    credential.clientId = "keelfill";
    credential.apiBase = server.url("/api/");
    credential.userId = "user-1";

    const auto token = await<TokenRefresh::Outcome>(
        queues, [&](auto done) { TokenRefresh::accessToken(credential, std::move(done)); });
    // The refresh went through the file keychain and the token endpoint even without a lock file
    // to serialise it.
    ASSERT_EQ(token.kind, TokenRefresh::Outcome::Case::token);
    EXPECT_EQ(str(token.accessToken), "SECRET-NEW");

    AutofillSpace space;
    space.name = "Home";
    space.userId = "user-1";
    const auto saved = await<EntryWriter::SaveResult>(queues, [&](auto done) {
        EntryWriter::save(EntryWriter::Draft{"Mail", "mail.example", "bob", SecretString("SECRET-PW"), "V1", "Main",
                                             std::nullopt, std::nullopt},
                          space, SpaceKind::zorvex, credential, SecretBytes(32, 1), std::move(done));
    });
    EXPECT_TRUE(saved);
    // The save succeeded, yet the data home stayed empty.
    EXPECT_TRUE(std::filesystem::is_empty(env.dataHome.path())) << "nothing is written without a container";
}

} // namespace
