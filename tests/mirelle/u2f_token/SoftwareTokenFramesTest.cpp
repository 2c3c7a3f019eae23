// U2FSToken: raw command frames in, response frames out, with the owner's key store and presence check.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "crypto/EcKey.h"
#include "crypto/Verify.h"
#include "tests/mirelle/TestBytes.h"
#include "tests/mirelle/U2fPrint.h"
#include "tests/mirelle/u2f_token/TokenRequests.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"
#include "u2f/U2FSToken.h"

using namespace mirelle::test;
using mirelle::u2f::client::token::U2FSToken;
namespace crypto = mirelle::crypto;
namespace raw = mirelle::u2f::proto::raw_message;
namespace apdu = mirelle::u2f::proto::raw_message::apdu;

namespace {

// An in-memory key store for the token, with switches that make saves or the attestation key fail,
// and a count of lookups.
class MemoryStore final : public U2FSToken::KeyStore {
public:
    MemoryStore() : attestation_(*crypto::EcPrivateKey::generate(crypto::Curve::P256)) {}

    std::optional<mirelle::SecureBytes> find_key(std::string_view keyHandle) override {
        std::lock_guard lock(mutex_);
        // Counts every lookup, misses included. AKeyAnswersOnlyForItsOwnApplication uses the count
        // to show a refusal happened before any lookup.
        ++finds;
        const auto it = keys.find(std::string(keyHandle));
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
    bool save_key(std::string_view keyHandle, std::span<const std::uint8_t> privateKey) override {
        std::lock_guard lock(mutex_);
        // Reports failure without storing, so the token's register must fail with nothing saved.
        if (refuseSaves)
            return false;
        keys[std::string(keyHandle)] = mirelle::SecureBytes(privateKey.begin(), privateKey.end());
        return true;
    }
    // Fixed bytes used as the certificate. Registration succeeds with them, so the token does not
    // reject them.
    std::vector<std::uint8_t> attestation_certificate() override { return hex("3003020101"); }
    mirelle::SecureBytes attestation_private_key() override {
        // Three bytes that are not PKCS#8, to make signing the registration fail.
        return unreadableAttestationKey ? mirelle::SecureBytes{1, 2, 3} : *attestation_.toPkcs8();
    }

    // These fields are public so tests read them directly. The reads are unlocked and happen only
    // when no token call is running.
    std::map<std::string, mirelle::SecureBytes> keys;
    bool refuseSaves = false;
    bool unreadableAttestationKey = false;
    int finds = 0;

private:
    // Guards `keys` and `finds` while several threads authenticate at once.
    std::mutex mutex_;
    crypto::EcPrivateKey attestation_;
};

class ScriptedPresence final : public U2FSToken::UserPresence {
public:
    // Records the timeout the token passed, counts the call, and returns the scripted answer.
    bool check_user_presence(std::chrono::milliseconds timeout) override {
        lastTimeout = timeout;
        ++asked;
        return present;
    }
    // Atomic, so threads in the concurrent test can read and write these counts safely.
    std::atomic<bool> present = true;
    std::atomic<int> asked = 0;
    std::chrono::milliseconds lastTimeout{0};
};

struct Fixture {
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<ScriptedPresence> presence = std::make_shared<ScriptedPresence>();
    // The token shares the stubs, so a test can flip their switches between sends.
    U2FSToken token{store, presence};

    apdu::Response send(const std::string& frameHex) {
        // Parses a hex frame first, so tests can also send frames that no request type builds.
        const auto frame = apdu::Request::read_from(hex(frameHex));
        EXPECT_TRUE(frame.has_value());
        return token.handle_apdu_request(*frame);
    }
    apdu::Response send(const apdu::Request& frame) { return token.handle_apdu_request(frame); }

    // Registers with challenge byte 0xC1. On failure it returns an empty response, so later
    // expectations fail rather than the test crashing.
    raw::RegisterResponse registerKey(std::uint8_t application = 0xA1) {
        const raw::RegisterRequest request = mirelle::test::registerRequest(0xC1, application);
        const auto answer = send(request.into_apdu());
        EXPECT_EQ(answer.status, 0x9000);
        auto response = raw::RegisterResponse::from_apdu(answer);
        EXPECT_TRUE(response.has_value());
        return response.value_or(raw::RegisterResponse{});
    }

    static apdu::Request authenticateFrame(std::uint8_t control, const std::string& keyHandle,
                                           std::uint8_t application = 0xA1) {
        return mirelle::test::authenticateRequest(control, keyHandle, application).into_apdu();
    }
};

} // namespace

TEST(U2FSToken, AnswersVersionAndRefusesOtherInstructions) {
    Fixture f;
    // A header-only frame using instruction byte 0x03.
    const auto version = f.send("00030000");
    EXPECT_EQ(version.status, 0x9000);
    EXPECT_EQ(toHex(*version.data), "5532465f5632");
    std::vector<std::uint8_t> wire;
    // The same instruction written with trailing zero length bytes gets the same data. `write_to`
    // then appends the status 9000.
    f.send("000300000000000000").write_to(wire);
    EXPECT_EQ(toHex(wire), "5532465f56329000");

    // Instruction bytes 0x41 and 0xBF get 0x6D00, while 0x04 and 0xC0 just outside get 0x6986.
    // 0x01 and 0x02 with no body get 0x6700. None of the answers carries data.
    const struct {
        const char* frame;
        std::uint16_t status;
    } cases[] = {{"00040000", 0x6986}, {"00410000", 0x6D00}, {"00BF0000", 0x6D00},
                 {"00C00000", 0x6986}, {"00010000", 0x6700}, {"00020000", 0x6700}};
    for (const auto& c : cases) {
        const auto answer = f.send(c.frame);
        EXPECT_EQ(answer.status, c.status) << c.frame;
        EXPECT_FALSE(answer.data.has_value()) << c.frame;
    }
    // At the frame level, control byte 0x05 gives 0x6700, while `token::sign` answers it with
    // 0x6D00.
    EXPECT_EQ(f.send(Fixture::authenticateFrame(0x05, "k")).status, 0x6700);
}

TEST(U2FSToken, RegistersWithPresenceAndSavesTheKey) {
    Fixture f;
    const raw::RegisterResponse response = f.registerKey();
    // 103 characters is the unpadded base32 of the 64 bytes of application and challenge: 512 bits
    // over 5 bits per character.
    EXPECT_EQ(response.key_handle.size(), 103u);
    ASSERT_EQ(f.store->keys.count(response.key_handle), 1u);
    EXPECT_EQ(f.presence->lastTimeout, U2FSToken::kDefaultTimeout);

    const raw::RegisterRequest request = mirelle::test::registerRequest(1, 2);
    // Each failure case restores the previous switch first, so every send below has exactly one
    // cause.
    f.presence->present = false;
    EXPECT_EQ(f.send(request.into_apdu()).status, 0x6985);
    f.presence->present = true;
    f.store->refuseSaves = true;
    EXPECT_EQ(f.send(request.into_apdu()).status, 0x6700);
    f.store->refuseSaves = false;
    f.store->unreadableAttestationKey = true;
    EXPECT_EQ(f.send(request.into_apdu()).status, 0x6700);
    // None of the three failed registrations saved a key.
    EXPECT_EQ(f.store->keys.size(), 1u);
}

TEST(U2FSToken, AuthenticatesWithACounterThatMovesOncePerFoundKey) {
    Fixture f;
    const raw::RegisterResponse registered = f.registerKey();
    EXPECT_EQ(f.token.counter(), 0u);

    const auto answer = f.send(Fixture::authenticateFrame(0x03, registered.key_handle));
    ASSERT_EQ(answer.status, 0x9000);
    const auto signedResponse = raw::AuthenticateResponse::from_apdu(answer);
    ASSERT_TRUE(signedResponse.has_value());
    // The answer signs the counter value before the increment: 0 here, while the token reads 1
    // afterwards.
    EXPECT_EQ(signedResponse->counter, 0u);
    EXPECT_EQ(signedResponse->user_presence, 1);
    EXPECT_EQ(f.token.counter(), 1u);
    // 69 signed bytes: 32 bytes of 0xA1, presence 1, counter 00 00 00 00, then 32 bytes of 0xC2.
    const auto signedBytes =
        concat({std::vector<std::uint8_t>(32, 0xA1), {1, 0, 0, 0, 0}, std::vector<std::uint8_t>(32, 0xC2)});
    // x is taken from bytes 1..32 and y from bytes 33..64 of the uncompressed point.
    EXPECT_TRUE(crypto::verifyEcdsa(crypto::Curve::P256, std::span(registered.user_public_key).subspan(1, 32),
                                    std::span(registered.user_public_key).subspan(33, 32), signedBytes,
                                    signedResponse->signature));

    // Presence refused: the key was found, so the counter still moves.
    f.presence->present = false;
    EXPECT_EQ(f.send(Fixture::authenticateFrame(0x03, registered.key_handle)).status, 0x6985);
    EXPECT_EQ(f.token.counter(), 2u);
    // Check-only of a known key: "conditions not satisfied", as the protocol says.
    EXPECT_EQ(f.send(Fixture::authenticateFrame(0x07, registered.key_handle)).status, 0x6985);
    EXPECT_EQ(f.token.counter(), 3u);

    // Unknown key handles leave the counter alone.
    const std::string unknown =
        std::string(registered.key_handle).replace(60, 1, registered.key_handle[60] == 'A' ? "B" : "A");
    EXPECT_EQ(f.send(Fixture::authenticateFrame(0x03, unknown)).status, 0x6A80);
    // A handle that is not base32 at all.
    EXPECT_EQ(f.send(Fixture::authenticateFrame(0x03, "\xff\xfe not a handle")).status, 0x6A80);
    EXPECT_EQ(f.token.counter(), 3u);
}

TEST(U2FSToken, AKeyAnswersOnlyForItsOwnApplication) {
    Fixture f;
    const raw::RegisterResponse registered = f.registerKey(0xA1);
    const int findsBefore = f.store->finds;
    // Another site naming this key handle, to sign with it or only to learn that it exists.
    for (const std::uint8_t control : {std::uint8_t{0x03}, std::uint8_t{0x07}, std::uint8_t{0x08}}) {
        // Signing, check-only and signing without presence are all refused with 0x6A80 for
        // application 0xB2.
        EXPECT_EQ(f.send(Fixture::authenticateFrame(control, registered.key_handle, 0xB2)).status, 0x6A80);
    }
    EXPECT_EQ(f.token.counter(), 0u);
    // No lookup took place: the foreign application is rejected from the handle alone.
    EXPECT_EQ(f.store->finds, findsBefore);
    EXPECT_EQ(f.presence->asked, 1); // only for the registration
}

TEST(U2FSToken, ConcurrentAuthenticationsGetDistinctCounters) {
    Fixture f;
    const raw::RegisterResponse registered = f.registerKey();
    constexpr int kThreads = 8, kEach = 25;
    std::mutex mutex;
    std::set<std::uint32_t> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const auto response = raw::AuthenticateResponse::from_apdu(
                    f.send(Fixture::authenticateFrame(0x08, registered.key_handle)));
                std::lock_guard lock(mutex);
                // A failed answer is skipped, which makes it show up as a missing counter in the
                // size check.
                if (response)
                    seen.insert(response->counter);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 200 distinct counters, and the token ends at 200.
    EXPECT_EQ(seen.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(f.token.counter(), std::uint32_t{kThreads * kEach});
}
