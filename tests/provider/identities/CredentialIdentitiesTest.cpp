/*
 * Checks how password records and passkeys become published credential identities, and how a
 * fingerprint of them decides whether publishing can be skipped. The first two tests call the pure
 * helpers directly. The IdentityPublishing fixture installs a recording identity store, runs
 * publish, answers the store's state query and replacement by hand, and inspects the stamp file
 * under the test root. The stamp holds the fingerprint, is written before the store confirms, is
 * removed again on refusal, and counts as fresh for one day.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "autofill/provider/CredentialIdentities.h"
#include "autofill/support/Hex.h"
#include "platform/authentication_services/Capabilities.h"
#include "platform/authentication_services/RecordingCredentialIdentityStore.h"
#include "tests/provider/ProviderTestSupport.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

namespace {

using namespace keelfill;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using keelfill::test::env;

// Reference SHA-256 in hex, computed apart from the code under test so the fingerprint can be
// checked against it; EVP_Digest fills the 32-byte buffer and sets length, so the span covers
// exactly the digest.
std::string sha256Hex(std::string_view text) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return hex::encode(std::span<const std::uint8_t>(digest, length));
}

// A missing password leaves the field unset, while an empty string still sets an empty secret, so
// E4 and E5 below take two different paths.
AutofillRecord record(std::string id, std::string name, std::optional<std::string> host,
                      std::optional<std::string> user, std::optional<std::string> password) {
    AutofillRecord r;
    r.entryId = std::move(id);
    r.name = std::move(name);
    r.host = std::move(host);
    r.username = std::move(user);
    if (password)
        r.password = SecretString(*password);
    return r;
}

// Fixed credential ID {1, 2} and user handle {3}, so two passkeys differ only in the fields a test
// changes.
PasskeyRecord passkey(std::string id, std::optional<std::string> rp, std::string displayName = "ann") {
    PasskeyRecord p;
    p.entryId = std::move(id);
    p.relyingParty = std::move(rp);
    p.displayName = std::move(displayName);
    p.credentialId = {1, 2};
    p.userHandle = {3};
    return p;
}

// Writes each identity as "identifier/user/record " with a trailing space, using "-" for a missing
// record identifier, so one string comparison checks both order and content.
std::string identifiers(const std::vector<platform::PasswordCredentialIdentity>& identities) {
    std::string out;
    for (const auto& identity : identities)
        out += identity.serviceIdentifier.identifier + "/" + identity.user + "/" +
               identity.recordIdentifier.value_or("-") + " ";
    return out;
}

TEST(CredentialIdentities, RecordsBecomePasswordIdentities) {
    const std::vector<AutofillRecord> records{
        record("E1", "Shop", "shop.test", "ann", "pw"),           // host and name
        record("E2", "shop.test", "shop.test", "bob", "pw"),      // the name is the host: one identity
        record("E3", "My Bank", "bank.test", std::nullopt, "pw"), // the name whatever it looks like
        record("E4", "Nothing", "none.test", "x", ""),            // an empty password
        record("E5", "Server", "srv.test", "x", std::nullopt),    // no password here
        record("E6", "", std::nullopt, "x", "pw"),                // neither host nor name
        record("E7", "Name Only", std::nullopt, "y", "pw"),
        record("E8", "Same", "same.test", "z", "pw"),
        record("E9", "Same", "same.test", "z", "pw"), // never merged with E8
    };
    // Each kept record yields its host first and then its lowercased name, unless that name equals
    // the host (E2). E4 and E5 have no usable password and E6 has neither host nor name, so they
    // publish nothing. E3's missing user becomes an empty field, and E8 and E9 stay apart because
    // their entry IDs differ.
    EXPECT_EQ(identifiers(CredentialIdentities::passwordIdentities(records)),
              "shop.test/ann/E1 shop/ann/E1 shop.test/bob/E2 bank.test//E3 my bank//E3 name only/y/E7 "
              "same.test/z/E8 same/z/E8 same.test/z/E9 same/z/E9 ");
    // Names such as "my bank" are still published with the domain type.
    for (const auto& identity : CredentialIdentities::passwordIdentities(records))
        EXPECT_EQ(identity.serviceIdentifier.type, platform::CredentialServiceIdentifier::Type::domain);
}

TEST(CredentialIdentities, TheFingerprintIsTheHashOfTheSortedLengthPrefixedLines) {
    const auto identities =
        CredentialIdentities::passwordIdentities({record("E1", "shop.test", "shop.test", "ann", "pw")});
    // Each field is written as its length, a colon and its text: "9:shop.test" is the nine
    // characters of the relying party and "2:E1" is the entry ID. The two byte fields appear
    // encoded as text.
    const auto line = CredentialIdentities::passkeyLine(passkey("E1", "shop.test"));
    EXPECT_EQ(line, "7:passkey9:shop.test3:ann4:AQI=4:Aw==2:E1");
    // "7:passkey..." sorts before "8:password...".
    EXPECT_EQ(CredentialIdentities::fingerprint(identities, {line}),
              sha256Hex("7:passkey9:shop.test3:ann4:AQI=4:Aw==2:E18:password9:shop.test3:ann2:E1"));
    // With no identities and no lines, the fingerprint is the hash of the empty string; the
    // empty-publish test expects this value in its stamp.
    EXPECT_EQ(CredentialIdentities::fingerprint({}, {}), sha256Hex(""));

    // Order does not count; every published field does.
    const std::vector<AutofillRecord> base{record("E1", "A", "a.test", "u", "pw"),
                                           record("E2", "B", "b.test", "v", "pw")};
    // Swapping the two records must give the same fingerprint, because the lines are sorted before
    // hashing.
    const auto print = CredentialIdentities::fingerprint(CredentialIdentities::passwordIdentities(base), {});
    EXPECT_EQ(CredentialIdentities::fingerprint(CredentialIdentities::passwordIdentities({base[1], base[0]}), {}),
              print);
    // Three copies of base, each with one field of its first record changed; every one must move
    // the fingerprint.
    std::vector<std::vector<AutofillRecord>> changed(3, base);
    changed[0][0].username = "other";
    changed[1][0].entryId = "E9";
    changed[2][0].host = "c.test";
    for (const auto& records : changed)
        EXPECT_NE(CredentialIdentities::fingerprint(CredentialIdentities::passwordIdentities(records), {}), print);
    const auto pk = passkey("E1", "shop.test");
    // Five variants, one for each field of the passkey line; each must give a different line, so
    // no field is left out of the fingerprint.
    std::vector<PasskeyRecord> variants(5, pk);
    variants[0].relyingParty = "other.test";
    variants[1].displayName = "bob";
    variants[2].credentialId = {1, 3};
    variants[3].userHandle = {4};
    variants[4].entryId = "E2";
    for (const auto& v : variants)
        EXPECT_NE(CredentialIdentities::passkeyLine(v), CredentialIdentities::passkeyLine(pk));
}

// Each test starts from an empty test root, with the recording store installed as the shared store
// and default capabilities; TearDown uninstalls the store so no later test sees it.
class IdentityPublishing : public ::testing::Test {
protected:
    void SetUp() override {
        env.clear();
        fs::create_directories(env.root());
        platform::CredentialIdentityStore::setShared(store);
        platform::setCapabilities({});
    }
    void TearDown() override {
        platform::CredentialIdentityStore::setShared(nullptr);
        platform::setCapabilities({});
    }

    fs::path stamp() const { return env.root() / "identities.sha256"; }
    // Publishes and answers the state query as enabled.
    void publish(bool enabled = true) {
        // publish does not finish on its own. The fixture answers the store's state query, and the
        // ASSERT requires that answer to succeed on every call, including calls that end up
        // skipped.
        CredentialIdentities::publish(records, passkeys);
        ASSERT_TRUE(store->answerState({enabled, false}));
    }
    // Mirrors the publisher's choice of passkeys: P2 has no relying party and P3 has an empty one,
    // so only P1 contributes a line.
    std::string expectedFingerprint() const {
        std::vector<std::string> lines;
        for (const auto& p : passkeys)
            if (p.relyingParty && !p.relyingParty->empty())
                lines.push_back(CredentialIdentities::passkeyLine(p));
        return CredentialIdentities::fingerprint(CredentialIdentities::passwordIdentities(records), lines);
    }

    test::TraceLines trace;
    std::shared_ptr<platform::RecordingCredentialIdentityStore> store =
        std::make_shared<platform::RecordingCredentialIdentityStore>();
    // The password is distinctive so the first test can check that it never appears in the trace.
    std::vector<AutofillRecord> records{record("E1", "Shop", "shop.test", "ann", "secret-pw")};
    std::vector<PasskeyRecord> passkeys{passkey("P1", "shop.test"), passkey("P2", std::nullopt), passkey("P3", "")};
};

TEST_F(IdentityPublishing, PublishesOnceThenSkipsWhileTheStampMatchesAndIsFresh) {
    publish();
    // The stamp is written before the store confirms.
    ASSERT_TRUE(fs::exists(stamp()));
    // The stamp holds exactly the fingerprint, with no line break.
    EXPECT_EQ(keel::test::readFile(stamp()), expectedFingerprint());
    ASSERT_EQ(store->replacements().size(), 1u);
    // The one record gives two password identities (host, then lowercased name), and P1 adds the
    // only passkey identity.
    const auto sent = store->replacements()[0];
    EXPECT_TRUE(sent.entries);
    ASSERT_EQ(sent.identities.size(), 3u); // host, name, then the one passkey with a relying party
    EXPECT_EQ(std::get<platform::PasswordCredentialIdentity>(sent.identities[0]).serviceIdentifier.identifier,
              "shop.test");
    EXPECT_EQ(std::get<platform::PasswordCredentialIdentity>(sent.identities[1]).serviceIdentifier.identifier, "shop");
    const auto& pk = std::get<platform::PasskeyCredentialIdentity>(sent.identities[2]);
    EXPECT_EQ(pk.relyingPartyIdentifier, "shop.test");
    EXPECT_EQ(pk.recordIdentifier, "P1");
    EXPECT_EQ(pk.credentialID, (Bytes{1, 2}));
    EXPECT_TRUE(trace.has("published 2 password + 1 passkey identit(ies)"));
    // Confirming the replacement keeps the stamp in place.
    EXPECT_TRUE(store->answerReplacement(true));
    EXPECT_TRUE(fs::exists(stamp()));

    // Same data and a fresh matching stamp: the state query is answered, but nothing is sent.
    publish();
    EXPECT_EQ(store->replacements().size(), 1u);
    EXPECT_TRUE(trace.has("identities unchanged (3), not republished"));

    // Any change to a published field makes the fingerprint differ and forces a second
    // replacement.
    records[0].username = "someone else";
    publish();
    EXPECT_EQ(store->replacements().size(), 2u);
    trace.expectNoneContains("secret-pw");
}

TEST_F(IdentityPublishing, AStampOlderThanADayIsStaleAndOneFromTheFutureIsFresh) {
    publish();
    store->answerReplacement(true);
    // 86401 seconds is one second past a day, so the stamp is stale and gets rewritten. Below,
    // 86000 seconds is under a day, and a stamp dated 30 days ahead also counts as fresh, so
    // neither of those republishes.
    fs::last_write_time(stamp(), fs::file_time_type::clock::now() - 86401s);
    publish();
    EXPECT_EQ(store->replacements().size(), 2u);
    EXPECT_GT(fs::last_write_time(stamp()), fs::file_time_type::clock::now() - 60s); // rewritten

    fs::last_write_time(stamp(), fs::file_time_type::clock::now() - 86000s);
    publish();
    EXPECT_EQ(store->replacements().size(), 2u);
    fs::last_write_time(stamp(), fs::file_time_type::clock::now() + 86400s * 30);
    publish();
    EXPECT_EQ(store->replacements().size(), 2u);
}

TEST_F(IdentityPublishing, ARefusedReplacementTakesTheStampBack) {
    publish();
    ASSERT_TRUE(fs::exists(stamp()));
    // The refusal deletes the stamp, so the next publish cannot match and sends again.
    store->answerReplacement(false);
    EXPECT_FALSE(fs::exists(stamp()));
    publish();
    EXPECT_EQ(store->replacements().size(), 2u);
}

TEST_F(IdentityPublishing, AStampWithALineBreakNeverMatches) {
    // Stamps are compared exactly: a trailing newline makes this one differ, and the rewrite drops
    // the newline.
    keel::test::writeFile(stamp(), expectedFingerprint() + "\n");
    publish();
    EXPECT_EQ(store->replacements().size(), 1u);
    EXPECT_EQ(keel::test::readFile(stamp()), expectedFingerprint());
}

TEST_F(IdentityPublishing, ADisabledProviderPublishesNothingAndLeavesTheStamp) {
    keel::test::writeFile(stamp(), "old");
    // With the provider reported as disabled, nothing is sent and the old stamp is left untouched.
    publish(false);
    EXPECT_TRUE(store->replacements().empty());
    EXPECT_EQ(keel::test::readFile(stamp()), "old");
    EXPECT_TRUE(trace.has("identities not published: Orrin is not enabled as a provider"));
}

TEST_F(IdentityPublishing, WithoutPasskeySupportOnlyPasswordsAreSentButPasskeysStillCountInTheStamp) {
    // Passkey identities are left out of what is sent and the entries flag is false. The stamp
    // still hashes P1's line, though, so changing only a passkey triggers a new replacement.
    platform::setCapabilities({.passkeyRequests = false, .oneTimeCodes = false});
    publish();
    ASSERT_EQ(store->replacements().size(), 1u);
    EXPECT_FALSE(store->replacements()[0].entries);
    EXPECT_EQ(store->replacements()[0].identities.size(), 2u);
    EXPECT_EQ(keel::test::readFile(stamp()), expectedFingerprint());
    EXPECT_TRUE(trace.has("published 2 password + 0 passkey identit(ies)"));
    passkeys[0].displayName = "changed";
    publish();
    EXPECT_EQ(store->replacements().size(), 2u);
}

TEST_F(IdentityPublishing, NothingToPublishStillReplacesWithAnEmptySet) {
    records.clear();
    passkeys.clear();
    // An empty set is still sent, replacing whatever the store held, and the stamp becomes the
    // hash of empty input.
    publish();
    ASSERT_EQ(store->replacements().size(), 1u);
    EXPECT_TRUE(store->replacements()[0].identities.empty());
    EXPECT_EQ(keel::test::readFile(stamp()), sha256Hex(""));
}

TEST_F(IdentityPublishing, AnUnreadableStampIsTracedAndPublishingGoesOn) {
    fs::create_directories(stamp()); // a folder where the stamp should be: it cannot be read nor replaced
    // Reading the folder fails and counts as no match, so publishing goes ahead; writing fails too
    // and is traced exactly once.
    publish();
    EXPECT_EQ(store->replacements().size(), 1u);
    EXPECT_EQ(trace.count("identity stamp not written: "), 1u);
}

} // namespace
