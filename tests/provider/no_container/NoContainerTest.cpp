// A process without an App Group container: the pickers say AutoFill is not set up, identities are published every
// time without a stamp, and the new-entry form neither reads nor remembers a vault.

#include <cstdlib>

#include <gtest/gtest.h>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/provider/CredentialIdentities.h"
#include "autofill/provider/NewEntryModel.h"
#include "autofill/provider/PasskeyListModel.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "platform/user_defaults/UserDefaults.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/support/NoContainer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace keelfill;

// Constructed during static initialization and kept for the whole program, so every test in this
// file runs in that state.
const keel::test::NoContainer noContainer;

TEST(NoContainer, IdentitiesArePublishedEveryTimeWithoutAStamp) {
    test::TraceLines trace;
    const auto store = std::make_shared<platform::RecordingCredentialIdentityStore>();
    platform::CredentialIdentityStore::setShared(store);
    AutofillRecord record;
    record.entryId = "E1";
    record.name = "Shop";
    record.host = "shop.test";
    record.password = SecretString("pw");
    // Two rounds with identical data: without a stamp nothing can match, so both rounds replace.
    // Each refusal is answered successfully even though there is no stamp to remove.
    for (int i = 0; i < 2; ++i) {
        CredentialIdentities::publish({record}, {});
        ASSERT_TRUE(store->answerState({true, false}));
        EXPECT_TRUE(store->answerReplacement(false)); // a refusal has no stamp to take back
    }
    EXPECT_EQ(store->replacements().size(), 2u);
    EXPECT_EQ(trace.count("identity stamp not written: no container"), 2u);
    // Uninstalls the recording store so later tests do not see it.
    platform::CredentialIdentityStore::setShared(nullptr);
}

TEST(NoContainer, ThePickersAskTheUserToSignIn) {
    test::ManualQueues queues;
    test::TraceLines trace;
    // A 32-byte key is present, so the sign-in message here comes from the missing container, not
    // from a missing key.
    const auto source = std::make_shared<AutofillSource>(SecretBytes(32, 1));
    const auto picker = std::make_shared<AutofillListModel>(source, nullptr, AutofillRequest{.host = "a.test"});
    picker->load();
    EXPECT_EQ(picker->message, (ListMessage{"Open Velloran Password Manager and sign in to use AutoFill", false}));
    EXPECT_TRUE(trace.has("unavailable: no key or no container"));
    EXPECT_FALSE(picker->canCreate());
    EXPECT_TRUE(picker->spaces().empty());

    // The passkey picker, given a null context and an all-zero 32-byte hash, shows the same
    // message.
    const auto passkeys =
        std::make_shared<PasskeyListModel>(source, nullptr, "a.test", Bytes(32), "required", std::nullopt);
    passkeys->load();
    EXPECT_EQ(passkeys->message, (ListMessage{"Open Velloran Password Manager and sign in to use AutoFill", false}));
}

TEST(NoContainer, TheNewEntryFormRemembersNothing) {
    test::ManualQueues queues;
    SpaceEntry entry;
    entry.space.id = "W1";
    AutofillVault vault;
    vault.id = "V1";
    vault.canAdd = true;
    entry.space.vaults = std::vector<AutofillVault>{vault};
    const auto form = std::make_shared<NewEntryModel>(std::make_shared<AutofillSource>(SecretBytes(32, 1)), "a.test",
                                                      entry, nullptr, nullptr);
    form->start();
    // settle runs the queued start-up work, after which the only addable vault is selected.
    queues.settle();
    EXPECT_EQ(form->selectedVaultId(), "V1");
    EXPECT_TRUE(form->sessionError); // no container key to read the credentials with
    // No shared defaults store opens, so there is nowhere to remember the choice.
    EXPECT_EQ(platform::UserDefaults::open("group.com.velloran.passwordmanager"), nullptr);
}

} // namespace
