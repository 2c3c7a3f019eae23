/*
 * Tests the store's value types and readers: when a vault takes passkeys, how a space entry's id
 * is built, how a workspace credential is found in the sealed credentials file,
 * trusted-certificate parsing, kind and key decoding, and gate-file parsing. Sealed files are
 * written with testKey by the shared test support and opened by the code under test. Tests that
 * touch files clear the environment first.
 */
#include <gtest/gtest.h>

#include "autofill/store/AutofillGate.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/SpaceEntry.h"
#include "autofill/store/TrustedCertificates.h"
#include "autofill/store/WorkspaceCredentialStore.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;
using keelfill::test::projection;
using keelfill::test::testKey;

namespace {

using keelfill::test::env;

void writeCredentials(const std::string& json) {
    // The path is dereferenced without a check, so AutofillPaths::credentials() must resolve in
    // the test environment.
    keelfill::test::writeSealed(*AutofillPaths::credentials(), json, testKey());
}

} // namespace

// A vault takes passkeys only when canAdd is true and isHighSecurity is not true. An absent canAdd
// counts as no, and an absent isHighSecurity counts as not high security.
TEST(AutofillVault, TakesPasskeysWhenItCanAddAndIsNotHighSecurity) {
    struct Case {
        std::optional<bool> canAdd, isHighSecurity;
        bool takes;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {true, std::nullopt, true},
        {true, false, true},
        {true, true, false},
        {false, false, false},
    };
    for (const auto& c : cases) {
        AutofillVault vault;
        vault.canAdd = c.canAdd;
        vault.isHighSecurity = c.isHighSecurity;
        EXPECT_EQ(vault.takesPasskeys(), c.takes);
    }
}

TEST(SpaceEntry, IdIsKindBarSpaceId) {
    AutofillSpace noId;
    // A space with no id still gets the kind and the bar, leaving the part after the bar empty.
    EXPECT_EQ((SpaceEntry{noId, SpaceKind::cloud}.id()), "cloud|");
    AutofillSpace w1;
    w1.id = "W1";
    EXPECT_EQ((SpaceEntry{w1, SpaceKind::zorvex}.id()), "zorvex|W1");
}

TEST(WorkspaceCredentialStore, FirstCredentialWithTheIdWins) {
    env.clear();
    // Includes two W1 entries, one entry with no id, an unknown nested member, and an id with an
    // accented letter. Only the first W1 may be returned.
    writeCredentials(R"({"workspaces":[
        {"id":"w2","apiBase":"https://two/"},
        {"id":"W1","apiBase":"https://first/","kind":"Zorvex","unknown":{"x":[1]}},
        {"id":"W1","apiBase":"https://second/","kind":"zorvex"},
        {"apiBase":"https://noid/"},
        {"id":"Caf\u00e9","apiBase":"https://cafe/"}]})");
    const auto found = WorkspaceCredentialStore::credential("W1", testKey());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->apiBase, "https://first/");
    EXPECT_TRUE(found->isCloud()); // "Zorvex" is not "zorvex"
    // Ids are compared case-sensitively, so "w1" does not find "W1", and empty or absent ids find
    // nothing.
    EXPECT_FALSE(WorkspaceCredentialStore::credential("w1", testKey()));
    EXPECT_FALSE(WorkspaceCredentialStore::credential("", testKey()));
    EXPECT_FALSE(WorkspaceCredentialStore::credential(std::nullopt, testKey()));
    // Under a different key the sealed file cannot be opened, and the lookup returns nothing
    // instead of failing.
    EXPECT_FALSE(WorkspaceCredentialStore::credential("W1", testKey(0x12)));
    EXPECT_EQ(WorkspaceCredentialStore::credential("w2", testKey())->apiBase, "https://two/");
    // The same text under canonical equivalence: a precomposed letter matches the letter and its combining accent.
    const auto decomposed = WorkspaceCredentialStore::credential("Cafe\u0301", testKey());
    ASSERT_TRUE(decomposed);
    EXPECT_EQ(decomposed->apiBase, "https://cafe/");
}

TEST(WorkspaceCredentialStore, OneMemberOfTheWrongTypeHidesTheWholeFile) {
    env.clear();
    // The numeric kind in W2 makes the whole file unreadable, so even the well-formed W1 before it
    // is not found.
    writeCredentials(R"({"workspaces":[{"id":"W1"},{"id":"W2","kind":3}]})");
    EXPECT_FALSE(WorkspaceCredentialStore::credential("W1", testKey()));
    // A null kind is read as absent rather than as a wrong type, so the file opens.
    writeCredentials(R"({"workspaces":[{"id":"W1","kind":null}]})");
    EXPECT_TRUE(WorkspaceCredentialStore::credential("W1", testKey()));
}

TEST(TrustedCertificates, ReadAsTheTrustListAndWhollyUnreadableOnAWrongType) {
    env.clear();
    const auto file = env.root() / "global-autofill" / "trusted-certificates.wksp";
    const std::string fingerprint(64, 'a');
    keelfill::test::writeSealed(file,
                                R"({"certificates":[{"host":"home.example","port":8443,"fingerprint":")" + fingerprint +
                                    R"(","expiresAt":1900000000,"note":"x"},{"host":"other.example","port":null}]})",
                                testKey());
    const auto list = AutofillContainer::open<TrustedCertificates>(file, testKey());
    ASSERT_TRUE(list && list->certificates);
    ASSERT_EQ(list->certificates->size(), 2u);
    const auto& first = list->certificates->at(0);
    EXPECT_EQ(first.host, "home.example");
    EXPECT_EQ(first.port, 8443);
    EXPECT_EQ(first.fingerprint, fingerprint);
    EXPECT_EQ(first.expiresAt, 1900000000);
    EXPECT_FALSE(list->certificates->at(1).port);

    // A port given as a string is a wrong type, and open() returns nothing for the whole list.
    keelfill::test::writeSealed(file, R"({"certificates":[{"host":"home.example","port":"8443"}]})", testKey());
    EXPECT_FALSE(AutofillContainer::open<TrustedCertificates>(file, testKey()));
}

TEST(WorkspaceCredential, KindAndWorkspaceKey) {
    WorkspaceCredential c;
    // With no kind set the credential counts as cloud. Only the exact kind "zorvex" turns that
    // off.
    EXPECT_TRUE(c.isCloud());
    c.kind = "zorvex";
    EXPECT_FALSE(c.isCloud());

    struct Case {
        std::optional<std::string> key;
        std::optional<Bytes> bytes;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},
        {"+/8=", Bytes{0xFB, 0xFF}},  {"-_8=", std::nullopt}, // URL-safe alphabet
        {"+/8", std::nullopt},                                // pads missing
        {"+/8= ", std::nullopt},
    };
    for (const auto& k : cases) {
        c.workspaceKey = k.key;
        const auto data = c.workspaceKeyData();
        EXPECT_EQ(data.has_value(), k.bytes.has_value()) << k.key.value_or("(absent)");
        if (data && k.bytes) {
            EXPECT_SECRET_EQ(Bytes(data->begin(), data->end()), *k.bytes);
        }
    }
}

TEST(AutofillGate, GateFileTexts) {
    struct Case {
        const char* text;
        AutofillGate gate;
    } cases[] = {
        {"0", AutofillGate::none},
        {" 1\n", AutofillGate::biometric},
        {"01", AutofillGate::biometric},
        {"+2", AutofillGate::appUnlockRequired},
        {"-0", AutofillGate::none},
        {"\u2029 0 \t", AutofillGate::none},
        {"3", AutofillGate::appUnlockRequired},
        {"-1", AutofillGate::appUnlockRequired},
        {"1.0", AutofillGate::appUnlockRequired},
        {"1 0", AutofillGate::appUnlockRequired},
        {"0x1", AutofillGate::appUnlockRequired},
        {"\u0661", AutofillGate::appUnlockRequired}, // an Arabic-Indic digit one
        {"99999999999999999999", AutofillGate::appUnlockRequired},
        {"", AutofillGate::appUnlockRequired},
        {" ", AutofillGate::appUnlockRequired},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autofillGateFromText(c.text), c.gate) << '"' << c.text << '"';

    env.clear();
    const auto file = *AutofillPaths::gate();
    // A missing file, bytes that are not UTF-8, and an absent path all fall back to
    // appUnlockRequired rather than to a weaker gate.
    EXPECT_EQ(readAutofillGate(file), AutofillGate::appUnlockRequired); // missing
    keel::test::writeFile(file, "1\n");
    EXPECT_EQ(readAutofillGate(file), AutofillGate::biometric);
    keel::test::writeFile(file, "0\xFF");
    EXPECT_EQ(readAutofillGate(file), AutofillGate::appUnlockRequired); // not UTF-8
    EXPECT_EQ(readAutofillGate(std::nullopt), AutofillGate::appUnlockRequired);
}
