// The shared token slot in the keychain and the cross-process refresh lock.

#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/connectivity/NetworkClock.h"
#include "autofill/connectivity/RefreshLock.h"
#include "autofill/connectivity/SharedTokenSlot.h"
#include "platform/keychain/ScriptedKeychain.h"
#include "tests/connectivity/ConnectivityTestSupport.h"
#include "tests/store/ProjectionAtStart.h"

using namespace keelfill;
using namespace keelfill::test;
using platform::KeychainQuery;
using platform::OSStatus;

namespace {

using keelfill::test::env;

// Builds the JSON text of a token set holding only an access and a refresh token, using the
// camel-case member names that SharedTokens::encode writes; an empty access gives an item that the
// slot read passes over.
std::string tokensJson(const std::string& access) {
    return json::Value{{"accessToken", access}, {"refreshToken", "r"}}.dump();
}

// Views the string's characters as bytes for the keychain calls; the span borrows s, so s must
// outlive its use, which holds here because each call consumes it at once.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ---- the token set

TEST(SharedTokensTest, JsonLeavesAbsentFieldsOutAndRefusesWrongTypes) {
    // The ID token is left empty (nullopt); the expected JSON below shows encode leaves it out
    // entirely rather than writing null.
    const SharedTokens tokens("a", "r", std::nullopt, 1700000000, "https://id.example", "app");
    const auto text = tokens.encode();
    ASSERT_TRUE(text);
    const auto written = json::Value::parse(text->view());
    EXPECT_EQ(written, (json::Value{{"accessToken", "a"},
                                    {"refreshToken", "r"},
                                    {"expiresAt", 1700000000},
                                    {"authority", "https://id.example"},
                                    {"clientId", "app"}}));
    // Round trip: decoding the encoded text must give back the absent ID token as absent and the
    // other fields unchanged.
    const auto back = SharedTokens::decode(text->view());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->idToken);
    EXPECT_EQ(back->expiresAt, 1700000000);
    EXPECT_EQ(back->clientId, "app");

    // Unknown members are ignored and an explicit null counts as absent, so this still decodes.
    EXPECT_TRUE(SharedTokens::decode(R"({"accessToken":"a","unknown":[1,2],"idToken":null})"));
    // A type mismatch fails the whole decode rather than dropping the field: a quoted number for
    // expiresAt, a number for accessToken, a top-level array, or text that is not JSON.
    EXPECT_FALSE(SharedTokens::decode(R"({"accessToken":"a","expiresAt":"1700000000"})"));
    EXPECT_FALSE(SharedTokens::decode(R"({"accessToken":7})"));
    EXPECT_FALSE(SharedTokens::decode(R"(["accessToken"])"));
    EXPECT_FALSE(SharedTokens::decode("not json"));
}

// ---- reading and writing the slot

struct SlotCase {
    const char* name;
    // When set, the script returns this status for every operation on a query carrying an access
    // group, so the stored items are never consulted for that query.
    std::optional<OSStatus> sharedStatus;   // answers the shared query instead of the items
    std::optional<OSStatus> unsharedStatus; // answers the query without a group
    std::optional<std::string> sharedItem;  // value of an item in the shared group
    // Value of an item stored under another group, which only the query without a group can reach.
    std::optional<std::string> unsharedItem;
    // The alternative of SharedTokenSlot::readResult this case expects.
    enum { found, absent, unavailable } expected;
    std::string token; // of found
};

// Per the table, not-found or a missing entitlement on the shared query falls through to the
// unshared one, and unusable items count as nothing; a keychain failure followed by nothing usable
// gives Unavailable, but a usable unshared item still wins over a shared failure.
TEST(SharedTokenSlotTest, ReadResultsByKeychainAnswer) {
    constexpr OSStatus notFound = platform::errSecItemNotFound;
    constexpr OSStatus noEntitlement = platform::errSecMissingEntitlement;
    constexpr OSStatus broken = platform::errSecNotAvailable;
    const std::vector<SlotCase> cases{
        {"shared item", {}, {}, tokensJson("shared"), {}, SlotCase::found, "shared"},
        {"only without the group", notFound, {}, {}, tokensJson("plain"), SlotCase::found, "plain"},
        {"shared item without a token is passed over",
         {},
         {},
         tokensJson(""),
         tokensJson("plain"),
         SlotCase::found,
         "plain"},
        {"shared item that is no token set", {}, {}, "garbage", tokensJson("plain"), SlotCase::found, "plain"},
        {"nothing anywhere", notFound, notFound, {}, {}, SlotCase::absent, ""},
        {"missing entitlement, then nothing", noEntitlement, notFound, {}, {}, SlotCase::absent, ""},
        {"unusable item and nothing else", {}, {}, "garbage", {}, SlotCase::absent, ""},
        {"keychain failure, then nothing", broken, notFound, {}, {}, SlotCase::unavailable, ""},
        {"keychain failure, then a usable item", broken, {}, {}, tokensJson("plain"), SlotCase::found, "plain"},
        {"both fail", broken, broken, {}, {}, SlotCase::unavailable, ""},
    };
    for (const auto& c : cases) {
        // A fresh keychain per case, so items and scripts from one case cannot leak into the next.
        auto keychain = std::make_shared<platform::ScriptedKeychain>();
        // Same service and account for both; the boolean picks whether the query carries the
        // shared access group, which the script below keys on.
        const KeychainQuery shared = SharedTokenSlot::baseQuery("slot", true);
        const KeychainQuery plain = SharedTokenSlot::baseQuery("slot", false);
        // A query without a group matches items of any group, the first one stored first: the item outside the
        // shared group goes in first, so that query finds it rather than the shared one.
        if (c.unsharedItem)
            keychain->addGenericPassword({plain.service, plain.account, std::string("other.group")},
                                         bytes(*c.unsharedItem));
        if (c.sharedItem)
            keychain->addGenericPassword(shared, bytes(*c.sharedItem));
        keychain->setScript(
            [&](platform::ScriptedKeychain::Operation, const KeychainQuery& q) -> std::optional<OSStatus> {
                // Captures c by reference; it stays valid because readResult runs synchronously
                // inside this iteration.
                return q.accessGroup ? c.sharedStatus : c.unsharedStatus;
            });
        // Installs the scripted keychain as the process-wide one that SharedTokenSlot uses.
        platform::Keychain::setShared(keychain);
        const auto result = SharedTokenSlot::readResult("slot");
        switch (c.expected) {
        case SlotCase::found:
            ASSERT_TRUE(std::holds_alternative<SharedTokenSlot::Found>(result)) << c.name;
            EXPECT_EQ(std::get<SharedTokenSlot::Found>(result).tokens.accessToken, c.token) << c.name;
            break;
        case SlotCase::absent:
            EXPECT_TRUE(std::holds_alternative<SharedTokenSlot::Absent>(result)) << c.name;
            break;
        case SlotCase::unavailable:
            EXPECT_TRUE(std::holds_alternative<SharedTokenSlot::Unavailable>(result)) << c.name;
            break;
        }
    }
    // Clears the process-wide keychain so later tests do not see this scripted one.
    platform::Keychain::setShared(nullptr);
}

TEST(SharedTokenSlotTest, WritingUpdatesAnExistingItemAndNeverCreatesOne) {
    auto keychain = std::make_shared<platform::ScriptedKeychain>();
    platform::Keychain::setShared(keychain);
    const SharedTokens tokens("new", "r2", std::nullopt, std::nullopt, std::nullopt, std::nullopt);

    // With no item anywhere the write reports failure and the slot stays absent: write only
    // updates and never adds, as the loop over recorded calls checks.
    EXPECT_FALSE(SharedTokenSlot::write("slot", tokens));
    EXPECT_TRUE(std::holds_alternative<SharedTokenSlot::Absent>(SharedTokenSlot::readResult("slot")));
    for (const auto& call : keychain->calls())
        EXPECT_NE(call.operation, platform::ScriptedKeychain::Operation::add);

    // An item only outside the shared group is updated through the unshared query.
    keychain->addGenericPassword({std::string(SharedTokenSlot::service), "slot", std::string("other.group")},
                                 bytes(tokensJson("old")));
    // The write succeeds by updating the item in the other group, and reading it back gives the
    // new access and refresh tokens.
    EXPECT_TRUE(SharedTokenSlot::write("slot", tokens));
    const auto back = SharedTokenSlot::read("slot");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessToken, "new");
    EXPECT_EQ(back->refreshToken, "r2");
    EXPECT_FALSE(back->idToken);
    platform::Keychain::setShared(nullptr);
}

// ---- the refresh lock

class RefreshLockTest : public ::testing::Test {
protected:
    // Resets the shared test environment and routes the lock's wait clock to the fake queue, so
    // retries and the deadline move only when a test advances the queue.
    void SetUp() override {
        env.clear();
        NetworkClock::setWaitClock([this] { return queues.queue().now(); });
    }
    // Restores the default wait clock so the fake queue, destroyed with the fixture, is not called
    // afterwards.
    void TearDown() override { NetworkClock::setWaitClock({}); }

    // The lock file sits directly under the environment root; tests create that directory
    // themselves when a LockHolder must take the file first.
    std::filesystem::path lockFile() const { return env.root() / "token-refresh.lock"; }

    // Starts an acquisition; the result lands in `got`.
    void start(std::optional<RefreshLock::Acquisition>& got, std::stop_token cancel = {}) {
        // The callback captures got by reference, so got must outlive the acquisition; it fires
        // only while the queues run or advance.
        RefreshLock::acquire([&got](RefreshLock::Acquisition a) { got = std::move(a); }, std::move(cancel));
    }

    // Fake queues whose clock drives the waits and whose trace collects the lines the lock logs.
    Queues queues;
};

TEST_F(RefreshLockTest, AFreeLockIsHeldAtOnceInAFileOnlyTheOwnerReads) {
    std::optional<RefreshLock::Acquisition> got;
    start(got);
    // Running the queues lets the first attempt happen; a free lock is reported Held without any
    // time passing.
    queues.run();
    ASSERT_TRUE(got && std::holds_alternative<RefreshLock::Held>(*got));
    struct stat st {};
    ASSERT_EQ(::stat(lockFile().c_str(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Releasing here frees the file before the fixture is torn down.
    std::get<RefreshLock::Held>(*got).lock.release();
}

TEST_F(RefreshLockTest, AnotherProcessHoldingItForTooLongTimesOutAfterTwentySeconds) {
    std::filesystem::create_directories(env.root());
    // LockHolder keeps the file locked for its lifetime, so every attempt fails until it is
    // released.
    LockHolder holder(lockFile());
    std::optional<RefreshLock::Acquisition> got;
    start(got);
    queues.run();
    // 19950 ms is just under the 20-second deadline; the further 100 ms reaches 20050 ms, past it,
    // and the callback fires with TimedOut.
    queues.queue().advance(std::chrono::milliseconds(19950));
    EXPECT_FALSE(got) << "still waiting just before the deadline";
    queues.queue().advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<RefreshLock::TimedOut>(*got));
    // A timeout leaves exactly one trace line.
    EXPECT_EQ(queues.trace(), std::vector<std::string>{"token: the app held the refresh lock too long"});
}

TEST_F(RefreshLockTest, TheLockIsTakenWithinOneRetryOfItsRelease) {
    std::filesystem::create_directories(env.root());
    LockHolder holder(lockFile());
    std::optional<RefreshLock::Acquisition> got;
    start(got);
    queues.run();
    // Three seconds of failed attempts leave the acquisition pending, with no timeout yet.
    queues.queue().advance(std::chrono::milliseconds(3000));
    EXPECT_FALSE(got);
    holder.release();
    // 50 ms after the release is enough for the next retry to take the lock, so this passes only
    // while the retry interval is at most 50 ms.
    queues.queue().advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<RefreshLock::Held>(*got));
    // A successful acquisition after waiting logs nothing.
    EXPECT_TRUE(queues.trace().empty());
}

TEST_F(RefreshLockTest, ACancelledWaitEndsAtTheNextAttemptWithoutATraceLine) {
    std::filesystem::create_directories(env.root());
    LockHolder holder(lockFile());
    std::stop_source stop;
    std::optional<RefreshLock::Acquisition> got;
    start(got, stop.get_token());
    queues.run();
    queues.queue().advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(got);
    // Stopping does not end the wait at once; the next attempt, within 50 ms, sees the request.
    stop.request_stop();
    queues.queue().advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(got);
    // Cancellation reports TimedOut as its result but, unlike a real timeout, logs no trace line.
    EXPECT_TRUE(std::holds_alternative<RefreshLock::TimedOut>(*got));
    EXPECT_TRUE(queues.trace().empty());
}

TEST_F(RefreshLockTest, TwoHoldersInOneProcessExcludeEachOther) {
    std::optional<RefreshLock::Acquisition> first, second;
    start(first);
    queues.run();
    ASSERT_TRUE(first && std::holds_alternative<RefreshLock::Held>(*first));
    // The second acquisition in the same process must wait, so the lock excludes holders within
    // one process as well as across processes.
    start(second);
    queues.run();
    queues.queue().advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(second);
    // Releasing the first holder lets the second take the lock on its next retry.
    std::get<RefreshLock::Held>(*first).lock.release();
    queues.queue().advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(second && std::holds_alternative<RefreshLock::Held>(*second));
}

TEST_F(RefreshLockTest, ALockObjectThatGoesAwayReleasesTheFile) {
    {
        std::optional<RefreshLock::Acquisition> got;
        start(got);
        queues.run();
        ASSERT_TRUE(got && std::holds_alternative<RefreshLock::Held>(*got));
    }
    // got left scope with the Held lock inside it, so its destruction must have released the file
    // for this attempt to succeed without waiting.
    std::optional<RefreshLock::Acquisition> again;
    start(again);
    queues.run();
    EXPECT_TRUE(again && std::holds_alternative<RefreshLock::Held>(*again));
}

// A link put in the lock file's place would have the file created, or locked, wherever it points: no lock is
// taken through it, and the renewal goes on unshared.
TEST_F(RefreshLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    // A temporary directory outside the environment root for the link to point into.
    keel::test::TempDir outside;
    std::filesystem::create_directories(env.root());
    std::filesystem::create_symlink(outside.path() / "elsewhere.lock", lockFile());
    std::optional<RefreshLock::Acquisition> got;
    start(got);
    queues.run();
    ASSERT_TRUE(got);
    // The acquisition reports Unshared instead of failing, so its caller renews without
    // serialising.
    EXPECT_TRUE(std::holds_alternative<RefreshLock::Unshared>(*got));
    // Nothing was created through the link and the link itself was left in place.
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "elsewhere.lock"));
    EXPECT_TRUE(std::filesystem::is_symlink(lockFile()));
}

} // namespace
