/*
 * Tests CryptoLibrary, the binding that loads a cipher library by path, and VelloranCrypto, the
 * process-wide binding. The library in the test binary folder is checked for round trips, refusal
 * of wrong or empty input, concurrent use, and a sealed format read independently with OpenSSL.
 * The scriptable fake from FakeCipher.c is loaded both through CryptoLibrary and through a direct
 * dlopen handle, whose FakeSet* and FakeCalls exports force odd results and count calls. Each
 * ScriptedCipher test resets the fake before and after, because its overrides live in globals of
 * the one loaded object.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "autofill/store/CryptoLibrary.h"
#include "autofill/store/VelloranCrypto.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

using keelfill::CryptoLibrary;
namespace VelloranCrypto = keelfill::VelloranCrypto;

namespace {

// A fixed plain text and a 32-byte key shared by the tests.
const std::vector<std::uint8_t> kPlain = {'s', 'e', 'c', 'r', 'e', 't'};
const std::vector<std::uint8_t> kKey(32, 0x42);

// Builds the path of one fake build; variant picks the build, such as "scripted" or "no_encrypt",
// inside the FAKE_CIPHER_DIR folder.
std::string fakePath(const char* variant) {
    return keel::test::joined(FAKE_CIPHER_DIR, "/libfake_cipher_", variant, ".so");
}

// The scripting handle of the scripted stand-in; the binding under test opens the same loaded object.
class ScriptedCipher : public ::testing::Test {
protected:
    // dlopen of the same path yields the object CryptoLibrary loads, so FakeReset and the setters
    // change what library sees. Resetting before load clears state left over from an earlier test.
    void SetUp() override {
        handle_ = dlopen(fakePath("scripted").c_str(), RTLD_NOW);
        ASSERT_NE(handle_, nullptr) << dlerror();
        call<void (*)()>("FakeReset")();
        library = CryptoLibrary::load({fakePath("scripted")});
        ASSERT_TRUE(library.isAvailable());
    }
    // TearDown runs even when a SetUp assertion failed, so the reset is guarded by the handle
    // check.
    void TearDown() override {
        if (handle_)
            call<void (*)()>("FakeReset")();
    }
    // Looks up an export by name and casts it to the given function type; a missing name gives a
    // null pointer.
    template <class Fn> Fn call(const char* name) { return reinterpret_cast<Fn>(dlsym(handle_, name)); }
    // Reads the fake's call counter for one export name.
    std::int64_t calls(const char* name) { return call<std::int64_t (*)(const char*)>("FakeCalls")(name); }

    CryptoLibrary library;
    void* handle_ = nullptr;
};

// The stand-in's sealed form read independently, with OpenSSL's own HKDF: version 0x01 | salt (16) | nonce (12) |
// AES-256-GCM cipher text | tag (16), the version byte and salt authenticated, the AES key HKDF-SHA256 of the key
// bytes with the salt and the info "velloran-crypto sealed v1". Texts sealed by any build must keep opening.
namespace recipe {

// headerBytes is the version byte plus the salt, so a sealed text of an n-byte plain is 45 + n
// bytes: 17 + 12 + n + 16, for example 51 for the six-byte kPlain.
constexpr std::size_t saltBytes = 16, nonceBytes = 12, tagBytes = 16, headerBytes = 1 + saltBytes;

// Derives 32 AES key bytes with HKDF-SHA256 from keyBytes, the 16-byte salt and the fixed info
// string. Any failure gives an empty vector, which run detects through aes.size().
std::vector<std::uint8_t> aesKey(const std::vector<std::uint8_t>& keyBytes, const std::uint8_t* salt) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the KDF, so the fetched handle can be freed right
    // away.
    EVP_KDF_free(kdf);
    char digest[] = "SHA256";
    // sizeof info - 1 drops the terminating zero, so only the text's characters enter HKDF.
    char info[] = "velloran-crypto sealed v1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(keyBytes.data()),
                                          keyBytes.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt), saltBytes),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof info - 1),
        OSSL_PARAM_construct_end(),
    };
    std::vector<std::uint8_t> out(32);
    // A null context fails the derivation instead of being used.
    const bool ok = ctx && EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok ? out : std::vector<std::uint8_t>{};
}

// encrypt: the sealed text made from a fixed salt and nonce; decrypt: the plain bytes, empty on any failure.
std::vector<std::uint8_t> run(bool encrypt, const std::vector<std::uint8_t>& input,
                              const std::vector<std::uint8_t>& keyBytes) {
    // For encrypt, the header is version 0x01 plus sixteen 0x11 salt bytes and the nonce is twelve
    // 0x22 bytes, so the output is fixed for a given input and key. For decrypt, all four parts
    // are taken from the input.
    std::vector<std::uint8_t> header(headerBytes, 0x11), nonce(nonceBytes, 0x22), body, tag(tagBytes);
    header[0] = 0x01;
    if (!encrypt) {
        // Input of 45 bytes or fewer holds no cipher byte and is refused, which also keeps the
        // slices below in range.
        if (input.size() <= headerBytes + nonceBytes + tagBytes)
            return {};
        header.assign(input.begin(), input.begin() + headerBytes);
        nonce.assign(input.begin() + headerBytes, input.begin() + headerBytes + nonceBytes);
        body.assign(input.begin() + headerBytes + nonceBytes, input.end() - tagBytes);
        tag.assign(input.end() - tagBytes, input.end());
    } else {
        body = input;
    }
    // The salt starts right after the version byte.
    const auto aes = aesKey(keyBytes, header.data() + 1);
    std::vector<std::uint8_t> out(body.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // GCM needs the nonce length set before the key and nonce are given. The header goes in as
    // additional authenticated data with a null output, so a changed version or salt fails the tag
    // check.
    bool ok = aes.size() == 32 && EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) == 1 &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, aes.data(), nonce.data(), encrypt) == 1 &&
              EVP_CipherUpdate(ctx, nullptr, &len, header.data(), static_cast<int>(header.size())) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &len, body.data(), static_cast<int>(body.size())) == 1;
    // On decrypt the expected tag must be set before the final step, which then checks it.
    if (!encrypt)
        ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, tagBytes, tag.data()) == 1;
    // GCM writes no bytes at the final step, so pointing at the end of the buffer is enough.
    ok = ok && EVP_CipherFinal_ex(ctx, out.data() + out.size(), &len) == 1;
    // On encrypt, the tag exists only after the final step.
    if (encrypt)
        ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, tagBytes, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return {};
    if (!encrypt)
        return out;
    // Assembles version | salt | nonce | cipher text | tag, the same order the decrypt branch
    // slices.
    std::vector<std::uint8_t> sealed = header;
    sealed.insert(sealed.end(), nonce.begin(), nonce.end());
    sealed.insert(sealed.end(), out.begin(), out.end());
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    return sealed;
}

} // namespace recipe

// A path that cannot load leaves every query false and every operation empty.
TEST(CryptoLibrary, NothingLoadedGivesNothing) {
    const auto library = CryptoLibrary::load({"/nonexistent/libVelloranCrypto.so"});
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.isAvailable());
    EXPECT_FALSE(library.canEncrypt());
    EXPECT_FALSE(library.encrypt(kPlain, kKey));
    EXPECT_FALSE(library.decrypt(kPlain, kKey));
    EXPECT_FALSE(library.generateKey(32));
}

// Checks a round trip, then refusal of another key and of empty data or empty keys in both
// directions.
TEST(CryptoLibrary, RealStandInRoundTripsAndRefusesAnotherKey) {
    const auto library = CryptoLibrary::load({keel::test::binDir() / "libVelloranCrypto.so"});
    ASSERT_TRUE(library.isAvailable());
    ASSERT_TRUE(library.canEncrypt());
    const auto cipher = library.encrypt(kPlain, kKey);
    ASSERT_TRUE(cipher);
    const auto back = library.decrypt(*cipher, kKey);
    ASSERT_TRUE(back);
    EXPECT_SECRET_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), kPlain);

    const std::vector<std::uint8_t> other(32, 0x43);
    EXPECT_FALSE(library.decrypt(*cipher, other));
    EXPECT_FALSE(library.decrypt({}, kKey));
    EXPECT_FALSE(library.decrypt(*cipher, {}));
    EXPECT_FALSE(library.encrypt({}, kKey));
    EXPECT_FALSE(library.encrypt(kPlain, {}));

    const auto generated = library.generateKey(32);
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->size(), 32u);
}

// Checks the library against the OpenSSL reading both ways: what the library seals opens with
// recipe::run, and what recipe::run seals opens in the library.
TEST(CryptoLibrary, RealStandInKeepsItsSealedForm) {
    const auto library = CryptoLibrary::load({keel::test::binDir() / "libVelloranCrypto.so"});
    ASSERT_TRUE(library.canEncrypt());
    // Key lengths other than 32 go through the derivation as they are.
    for (const std::size_t keyLength : {std::size_t{1}, std::size_t{32}, std::size_t{100}}) {
        const std::vector<std::uint8_t> keyBytes(keyLength, 0x5C);
        const auto sealed = library.encrypt(kPlain, keyBytes);
        ASSERT_TRUE(sealed);
        EXPECT_SECRET_EQ(recipe::run(false, *sealed, keyBytes), kPlain);

        // The fixed salt and nonce give a text the library did not produce itself, so opening it
        // tests the format and not just a round trip.
        const auto made = recipe::run(true, kPlain, keyBytes);
        ASSERT_FALSE(made.empty());
        const auto back = library.decrypt(made, keyBytes);
        ASSERT_TRUE(back) << "key length " << keyLength;
        EXPECT_SECRET_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), kPlain);
    }
}

// Workspace connectivity seals and opens from several threads at once; the stand-in shares only read-only state.
TEST(CryptoLibrary, RealStandInServesConcurrentCalls) {
    const auto library = CryptoLibrary::load({keel::test::binDir() / "libVelloranCrypto.so"});
    ASSERT_TRUE(library.canEncrypt());
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    // Eight threads each seal and open 200 times with their own key and plain text, and every
    // failure or mismatch adds to one counter across all 1600 round trips.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::vector<std::uint8_t> ownKey(32, static_cast<std::uint8_t>(t));
            const std::vector<std::uint8_t> ownPlain(100, static_cast<std::uint8_t>('a' + t));
            for (int i = 0; i < 200; ++i) {
                const auto sealed = library.encrypt(ownPlain, ownKey);
                // A failed seal skips the opening and counts as a failure, because back stays
                // empty.
                const auto back = sealed ? library.decrypt(*sealed, ownKey) : std::nullopt;
                if (!back || !std::equal(back->begin(), back->end(), ownPlain.begin(), ownPlain.end()))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

// The no_encrypt build lacks Encrypt, so the library loads and can open, but canEncrypt is false
// and nothing is sealed.
TEST(CryptoLibrary, ExportingOnlyDecryptOpensButCannotSeal) {
    const auto library = CryptoLibrary::load({fakePath("no_encrypt")});
    EXPECT_TRUE(library.isAvailable());
    EXPECT_FALSE(library.canEncrypt());
    EXPECT_FALSE(library.encrypt(kPlain, kKey));
    // The stand-in's cipher: a marker byte, then the plain bytes XOR the key.
    std::vector<std::uint8_t> cipher = {0xA5};
    // Builds that cipher by hand: 0xA5, then each plain byte XOR 0x42, the single fill value of
    // kKey.
    for (auto b : kPlain)
        cipher.push_back(static_cast<std::uint8_t>(b ^ 0x42));
    const auto back = library.decrypt(cipher, kKey);
    ASSERT_TRUE(back);
    EXPECT_SECRET_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), kPlain);
}

// EncryptSize is scripted to return each size in turn. Zero, a negative and 0x4000000 are refused
// before Encrypt is called, while 0x3FFFFFF is passed on.
TEST_F(ScriptedCipher, EncryptSizeOutsideItsRangeNeverReachesEncrypt) {
    struct Case {
        std::int64_t size;
        bool sealed;
    };
    for (const Case c : {Case{0, false}, Case{-1, false}, Case{0x4000000, false}, Case{0x3FFFFFF, true}}) {
        // Resetting per case clears the call counter, so each case counts only its own Encrypt
        // call.
        call<void (*)()>("FakeReset")();
        call<void (*)(std::int64_t)>("FakeSetEncryptSize")(c.size);
        EXPECT_EQ(library.encrypt(kPlain, kKey).has_value(), c.sealed) << "size " << c.size;
        EXPECT_EQ(calls("Encrypt"), c.sealed ? 1 : 0) << "size " << c.size;
    }
}

// Forces each call's return value: 0, a negative, and one more than the buffer must all fail for
// both operations, while exactly the capacity succeeds.
TEST_F(ScriptedCipher, ResultsOutsideOneToCapacityAreFailures) {
    const auto cipher = library.encrypt(kPlain, kKey);
    ASSERT_TRUE(cipher);
    ASSERT_TRUE(library.decrypt(*cipher, kKey));
    // The cipher's length serves as the buffer size: a result equal to it is accepted and one more
    // is refused.
    const auto capacity = static_cast<std::int64_t>(cipher->size());
    for (const std::int64_t result : {std::int64_t{0}, std::int64_t{-5}, capacity + 1}) {
        call<void (*)(std::int64_t)>("FakeSetDecryptResult")(result);
        EXPECT_FALSE(library.decrypt(*cipher, kKey)) << "decrypt result " << result;
        call<void (*)(std::int64_t)>("FakeSetEncryptResult")(result);
        EXPECT_FALSE(library.encrypt(kPlain, kKey)) << "encrypt result " << result;
    }
    call<void (*)(std::int64_t)>("FakeSetDecryptResult")(capacity);
    EXPECT_TRUE(library.decrypt(*cipher, kKey));
}

// Lengths 0 and 1025 are refused without calling GenerateKey, and 1024 is accepted. A generator
// that reports success without writing, or reports failure, gives nothing.
TEST_F(ScriptedCipher, GenerateKeyLengthsAndSilentGenerators) {
    EXPECT_FALSE(library.generateKey(0));
    EXPECT_FALSE(library.generateKey(1025));
    EXPECT_EQ(calls("GenerateKey"), 0);
    const auto longest = library.generateKey(1024);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), 1024u);
    EXPECT_EQ(calls("GenerateKey"), 1);

    call<void (*)(int)>("FakeSetKeyMode")(1); // reports success, writes nothing
    EXPECT_FALSE(library.generateKey(32));
    call<void (*)(int)>("FakeSetKeyMode")(2); // reports failure
    EXPECT_FALSE(library.generateKey(32));
}

// candidates lists exactly two places: an absolute path ending in libVelloranCrypto.so, then the
// bare name.
TEST(VelloranCrypto, LooksOnlyBesideTheProgramAndOnTheLoaderPath) {
    const auto candidates = VelloranCrypto::candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_TRUE(candidates[0].is_absolute());
    EXPECT_EQ(candidates[0].filename(), "libVelloranCrypto.so");
    // A bare name: the loader searches its own paths and never the working directory.
    EXPECT_EQ(candidates[1], "libVelloranCrypto.so");
    // No candidate is a relative path with folders, which would resolve against the working
    // directory.
    for (const auto& candidate : candidates)
        EXPECT_TRUE(candidate.is_absolute() || !candidate.has_parent_path()) << candidate;
}

// The process-wide binding must find the library through the loader path and both seal and open
// with it.
TEST(VelloranCrypto, ProcessBindingFindsTheStandInThroughTheLoaderPath) {
    ASSERT_TRUE(VelloranCrypto::isAvailable());
    EXPECT_TRUE(VelloranCrypto::canEncrypt());
    const auto cipher = VelloranCrypto::encrypt(kPlain, kKey);
    ASSERT_TRUE(cipher);
    const auto back = VelloranCrypto::decrypt(*cipher, kKey);
    ASSERT_TRUE(back);
    EXPECT_SECRET_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), kPlain);
    // The same address on two calls shows that library() returns one shared object.
    EXPECT_EQ(&VelloranCrypto::library(), &VelloranCrypto::library());
}

} // namespace
