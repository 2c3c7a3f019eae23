// The cipher library stand-in, loaded the way the store loads it: by path, through the dynamic loader.

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/velloran-crypto/VelloranCryptoAbi.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Resolves the four exports once, by path, with RTLD_NOW so that unresolved symbols fail at load.
// If dlopen fails, every pointer stays null and the fixture's SetUp reports dlerror.
struct Library {
    void* handle = nullptr;
    VelloranEncryptFn encrypt = nullptr;
    VelloranEncryptSizeFn encryptSize = nullptr;
    VelloranDecryptFn decrypt = nullptr;
    VelloranGenerateKeyFn generateKey = nullptr;

    Library() {
        handle = ::dlopen((keel::test::binDir() / "libVelloranCrypto.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        encrypt = reinterpret_cast<VelloranEncryptFn>(::dlsym(handle, "Encrypt"));
        encryptSize = reinterpret_cast<VelloranEncryptSizeFn>(::dlsym(handle, "EncryptSize"));
        decrypt = reinterpret_cast<VelloranDecryptFn>(::dlsym(handle, "Decrypt"));
        generateKey = reinterpret_cast<VelloranGenerateKeyFn>(::dlsym(handle, "GenerateKey"));
    }

    // Asks EncryptSize for the largest sealed length this text can need, encrypts into a buffer
    // that size, then shrinks the buffer to the returned count. A non-positive count, or one above
    // capacity, is taken as failure.
    std::optional<Bytes> seal(const Bytes& plain, const Bytes& key) const {
        const auto size = encryptSize(static_cast<std::int64_t>(plain.size()), 0);
        if (size <= 0)
            return std::nullopt;
        Bytes out(static_cast<std::size_t>(size));
        const auto n = encrypt(plain.data(), static_cast<std::int64_t>(plain.size()), key.data(),
                               static_cast<std::int64_t>(key.size()), nullptr, 0, out.data(), size, 0);
        if (n <= 0 || n > size)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    // Decrypt as the store calls it: the output capacity equals the cipher length.
    std::optional<Bytes> open(const Bytes& cipher, const Bytes& key) const {
        Bytes out(cipher.size());
        const auto n = decrypt(cipher.data(), static_cast<std::int64_t>(cipher.size()), key.data(),
                               static_cast<std::int64_t>(key.size()), nullptr, 0, out.data(),
                               static_cast<std::int64_t>(out.size()));
        // A count above capacity would claim more bytes than out holds, so it is rejected along
        // with error results.
        if (n <= 0 || n > static_cast<std::int64_t>(out.size()))
            return std::nullopt;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
};

// This is a function-local static, so the library is loaded at most once per test process, on
// first use, and is never closed.
const Library& library() {
    static const Library lib;
    return lib;
}

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

class CipherStandIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library().handle) << ::dlerror(); }
    // The reference is bound at construction. SetUp then asserts the handle, so a failed load
    // stops each test before any null function pointer is called.
    const Library& lib = library();
};

TEST_F(CipherStandIn, ExportsTheFourFunctions) {
    EXPECT_TRUE(lib.encrypt && lib.encryptSize && lib.decrypt && lib.generateKey);
}

TEST_F(CipherStandIn, RoundTripsAnyKeyLengthAndTextSize) {
    // Key lengths on both sides of 32 and text lengths on both sides of 16 are tried, plus large
    // texts. The sealed size must never exceed what EncryptSize promised.
    for (const std::size_t keyLength : {1u, 7u, 32u, 33u, 200u}) {
        for (const std::size_t textLength : {1u, 15u, 16u, 17u, 4096u, 100000u}) {
            Bytes key(keyLength), plain(textLength);
            for (std::size_t i = 0; i < keyLength; ++i)
                key[i] = static_cast<std::uint8_t>(i * 7 + 1);
            for (std::size_t i = 0; i < textLength; ++i)
                plain[i] = static_cast<std::uint8_t>(i);
            const auto sealed = lib.seal(plain, key);
            ASSERT_TRUE(sealed) << "key " << keyLength << " text " << textLength;
            EXPECT_LE(static_cast<std::int64_t>(sealed->size()),
                      lib.encryptSize(static_cast<std::int64_t>(textLength), 0));
            EXPECT_EQ(lib.open(*sealed, key), plain) << "key " << keyLength << " text " << textLength;
        }
    }
}

TEST_F(CipherStandIn, SealingTheSameTextTwiceDiffers) {
    const auto key = bytes("container key"), plain = bytes("same text");
    // Sealing the same text with the same key twice must give different output, so each seal
    // carries fresh randomness.
    EXPECT_NE(lib.seal(plain, key), lib.seal(plain, key));
}

TEST_F(CipherStandIn, WrongKeyFails) {
    const auto sealed = lib.seal(bytes("secret projection"), bytes("right key"));
    ASSERT_TRUE(sealed);
    // A key one byte short or one byte long also fails, so the whole key must match.
    EXPECT_FALSE(lib.open(*sealed, bytes("wrong key")));
    EXPECT_FALSE(lib.open(*sealed, bytes("right ke")));
    EXPECT_FALSE(lib.open(*sealed, bytes("right key ")));
}

// Flipping the lowest bit of each byte in turn must be rejected, and so must every shorter prefix.
// Together these show no byte of the sealed form goes unchecked.
TEST_F(CipherStandIn, EveryFlippedByteFails) {
    const auto key = bytes("k");
    const auto sealed = lib.seal(bytes("{\"entries\":[]}"), key);
    ASSERT_TRUE(sealed);
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        auto tampered = *sealed;
        tampered[i] ^= 0x01;
        EXPECT_FALSE(lib.open(tampered, key)) << "byte " << i;
    }
    for (std::size_t cut = 0; cut < sealed->size(); ++cut) {
        Bytes truncated(sealed->begin(), sealed->begin() + static_cast<std::ptrdiff_t>(cut));
        // The empty prefix at cut 0 is skipped.
        if (!truncated.empty()) {
            EXPECT_FALSE(lib.open(truncated, key)) << "cut at " << cut;
        }
    }
}

TEST_F(CipherStandIn, RefusesBadArguments) {
    const auto key = bytes("k"), plain = bytes("text");
    Bytes out(256);
    // Each refusal returns a count below 1. A 10-byte output is too small for the sealed form of 4
    // bytes of text.
    EXPECT_LT(lib.encrypt(plain.data(), 4, key.data(), 0, nullptr, 0, out.data(), 256, 0), 1) << "empty key";
    EXPECT_LT(lib.encrypt(plain.data(), 0, key.data(), 1, nullptr, 0, out.data(), 256, 0), 1) << "empty text";
    EXPECT_LT(lib.encrypt(plain.data(), 4, key.data(), 1, nullptr, 0, out.data(), 10, 0), 1) << "small output";
    EXPECT_LT(lib.encryptSize(-1, 0), 1);
    const auto sealed = lib.seal(plain, key);
    ASSERT_TRUE(sealed);
    Bytes small(3);
    // A 3-byte output cannot hold the 4-byte plain text, so decrypt must refuse.
    EXPECT_LT(lib.decrypt(sealed->data(), static_cast<std::int64_t>(sealed->size()), key.data(), 1, nullptr, 0,
                          small.data(), 3),
              1);
    // Asking for a zero-length key is an error and returns a negative value. A 32-byte request
    // below returns zero or more.
    EXPECT_LT(lib.generateKey(out.data(), 0), 0);
}

TEST_F(CipherStandIn, GeneratesRandomKeys) {
    Bytes a(32), b(32);
    ASSERT_GE(lib.generateKey(a.data(), 32), 0);
    ASSERT_GE(lib.generateKey(b.data(), 32), 0);
    // A result of all zeros would suggest nothing was written, and two keys in a row must differ.
    EXPECT_NE(a, Bytes(32));
    EXPECT_NE(a, b);
}

TEST_F(CipherStandIn, ConcurrentCallsAreSafe) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads with different keys, and texts from 1 to 3000 bytes, share the one loaded
    // library. Any failed seal or mismatched round trip is counted in an atomic and checked after
    // every thread has joined.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const Bytes key(static_cast<std::size_t>(t + 1), static_cast<std::uint8_t>(t));
            for (int i = 0; i < 200; ++i) {
                const Bytes plain(static_cast<std::size_t>(1 + (i * 37) % 3000), static_cast<std::uint8_t>(i));
                const auto sealed = lib.seal(plain, key);
                if (!sealed || lib.open(*sealed, key) != plain)
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// An independent reading of the sealed form (HKDF-SHA256 + AES-256-GCM in Python's cryptography package), so the
// format is what the comment in the library says and not only what our own decrypt accepts.
TEST_F(CipherStandIn, PythonCryptographyOpensWhatWeSeal) {
    if (!keel::test::haveProgram("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is missing";
    const auto key = bytes("any length key"), plain = bytes("{\"name\":\"sealed by us\"}");
    const auto sealed = lib.seal(plain, key);
    ASSERT_TRUE(sealed);
    std::string hex;
    // The sealed bytes are turned into lowercase hex so they can be passed as a command-line
    // argument.
    for (auto b : *sealed) {
        static const char* d = "0123456789abcdef";
        hex += d[b >> 4];
        hex += d[b & 15];
    }
    const auto result = keel::test::runProcess(
        {"/usr/bin/python3", (keel::test::sourceDir() / "tests/platform/cipher/open_sealed.py").string(),
         "any length key", hex});
    // The script gets the key as text and the sealed form in hex. It must print exactly the plain
    // text, with nothing after it.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "{\"name\":\"sealed by us\"}");
}

} // namespace
