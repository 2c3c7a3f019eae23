/*
 * Tests how AutofillKeyStore::read finds its key in the shared keychain. A fresh ScriptedKeychain
 * is installed as the process-wide keychain before each test and cleared after it. Items are
 * seeded under the store's service and account, with or without an access group. The keychain's
 * call log then shows that read asks with the store's access group first and then with no group,
 * using copy look-ups only.
 */
#include <gtest/gtest.h>

#include "autofill/store/AutofillKeyStore.h"
#include "platform/keychain/ScriptedKeychain.h"

using namespace keelfill;
using platform::ScriptedKeychain;

namespace {

class KeyStore : public ::testing::Test {
protected:
    // Each test gets its own ScriptedKeychain as the shared keychain, and TearDown puts back null
    // so no test sees another test's items or script.
    void SetUp() override { platform::Keychain::setShared(keychain); }
    void TearDown() override { platform::Keychain::setShared(nullptr); }

    // Builds the query for the store's own item; group selects the access group, and nullopt means
    // no group.
    platform::KeychainQuery item(std::optional<std::string> group) const {
        return {std::string(AutofillKeyStore::service), std::string(AutofillKeyStore::account), std::move(group)};
    }

    std::shared_ptr<ScriptedKeychain> keychain = std::make_shared<ScriptedKeychain>();
    // The two keys use different fill bytes, so a test can tell which item read returned.
    const std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 7);
    const std::vector<std::uint8_t> otherKey = std::vector<std::uint8_t>(32, 9);
};

TEST_F(KeyStore, TheSharedGroupIsAskedFirst) {
    // key and otherKey differ, so getting key back shows read took the item in the store's access
    // group and not the one in another group.
    keychain->addGenericPassword(item("some.other.group"), otherKey);
    keychain->addGenericPassword(item(std::string(AutofillKeyStore::accessGroup)), key);
    const auto read = AutofillKeyStore::read();
    ASSERT_TRUE(read);
    EXPECT_EQ(std::vector<std::uint8_t>(read->begin(), read->end()), key);
}

TEST_F(KeyStore, AnItemOutsideTheGroupIsFoundOnTheSecondAttempt) {
    keychain->addGenericPassword(item(std::nullopt), key);
    const auto read = AutofillKeyStore::read();
    ASSERT_TRUE(read);
    EXPECT_EQ(std::vector<std::uint8_t>(read->begin(), read->end()), key);

    // The log also holds the seeding add, so the look-ups start at index 1.
    const auto calls = keychain->calls();
    ASSERT_EQ(calls.size(), 3u); // the add above, then two look-ups; nothing created or changed
    EXPECT_EQ(calls[1].query.accessGroup, AutofillKeyStore::accessGroup);
    EXPECT_FALSE(calls[2].query.accessGroup);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].operation, ScriptedKeychain::Operation::copy);
}

TEST_F(KeyStore, AMissingEntitlementFallsBackToNoGroup) {
    keychain->addGenericPassword(item(std::nullopt), key);
    // The script fails every query that names an access group with errSecMissingEntitlement and
    // overrides nothing else; read must still reach the item that has no group.
    keychain->setScript([](ScriptedKeychain::Operation, const platform::KeychainQuery& query) {
        return query.accessGroup ? std::optional<platform::OSStatus>(platform::errSecMissingEntitlement) : std::nullopt;
    });
    EXPECT_TRUE(AutofillKeyStore::read());
}

TEST_F(KeyStore, EmptyDataOrNoItemIsNoKey) {
    // With no item at all read gives nothing, and an item holding zero bytes is treated the same
    // rather than as an empty key.
    EXPECT_FALSE(AutofillKeyStore::read());
    keychain->addGenericPassword(item(std::string(AutofillKeyStore::accessGroup)), {});
    EXPECT_FALSE(AutofillKeyStore::read());
}

} // namespace
