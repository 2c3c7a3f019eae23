#include <cstdint>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "autofill/store/CryptoLibrary.h"
#include "autofill/store/VelloranCrypto.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

using keelfill::CryptoLibrary;
namespace VelloranCrypto = keelfill::VelloranCrypto;

namespace {

const std::vector<std::uint8_t> plain = {'s', 'e', 'c', 'r', 'e', 't'};
const std::vector<std::uint8_t> key(32, 0x42);

std::string fakePath(const char* variant) {
    return std::string(FAKE_CIPHER_DIR) + "/libfake_cipher_" + variant + ".so";
}

// The scripting handle of the scripted stand-in; the binding under test opens the same loaded object.
class ScriptedCipher : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(fakePath("scripted").c_str(), RTLD_NOW);
        ASSERT_NE(handle_, nullptr) << dlerror();
        call<void (*)()>("FakeReset")();
        library = CryptoLibrary::load({fakePath("scripted")});
        ASSERT_TRUE(library.isAvailable());
    }
    void TearDown() override {
        if (handle_)
            call<void (*)()>("FakeReset")();
    }
    template <class Fn> Fn call(const char* name) { return reinterpret_cast<Fn>(dlsym(handle_, name)); }
    std::int64_t calls(const char* name) { return call<std::int64_t (*)(const char*)>("FakeCalls")(name); }

    CryptoLibrary library;
    void* handle_ = nullptr;
};

} // namespace

TEST(CryptoLibrary, NothingLoadedGivesNothing) {
    const auto library = CryptoLibrary::load({"/nonexistent/libVelloranCrypto.so"});
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.isAvailable());
    EXPECT_FALSE(library.canEncrypt());
    EXPECT_FALSE(library.encrypt(plain, key));
    EXPECT_FALSE(library.decrypt(plain, key));
    EXPECT_FALSE(library.generateKey(32));
}

TEST(CryptoLibrary, RealStandInRoundTripsAndRefusesAnotherKey) {
    const auto library = CryptoLibrary::load({keel::test::binDir() / "libVelloranCrypto.so"});
    ASSERT_TRUE(library.isAvailable());
    ASSERT_TRUE(library.canEncrypt());
    const auto cipher = library.encrypt(plain, key);
    ASSERT_TRUE(cipher);
    const auto back = library.decrypt(*cipher, key);
    ASSERT_TRUE(back);
    EXPECT_SECRET_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), plain);

    const std::vector<std::uint8_t> other(32, 0x43);
    EXPECT_FALSE(library.decrypt(*cipher, other));
    EXPECT_FALSE(library.decrypt({}, key));
    EXPECT_FALSE(library.decrypt(*cipher, {}));
    EXPECT_FALSE(library.encrypt({}, key));
    EXPECT_FALSE(library.encrypt(plain, {}));

    const auto generated = library.generateKey(32);
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->size(), 32u);
}

TEST(CryptoLibrary, ExportingOnlyDecryptOpensButCannotSeal) {
    const auto library = CryptoLibrary::load({fakePath("no_encrypt")});
    EXPECT_TRUE(library.isAvailable());
    EXPECT_FALSE(library.canEncrypt());
    EXPECT_FALSE(library.encrypt(plain, key));
    // The stand-in's cipher: a marker byte, then the plain bytes XOR the key.
    std::vector<std::uint8_t> cipher = {0xA5};
    for (auto b : plain)
        cipher.push_back(static_cast<std::uint8_t>(b ^ 0x42));
    const auto back = library.decrypt(cipher, key);
    ASSERT_TRUE(back);
    EXPECT_SECRET_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), plain);
}

TEST_F(ScriptedCipher, EncryptSizeOutsideItsRangeNeverReachesEncrypt) {
    struct Case {
        std::int64_t size;
        bool sealed;
    };
    for (const Case c : {Case{0, false}, Case{-1, false}, Case{0x4000000, false}, Case{0x3FFFFFF, true}}) {
        call<void (*)()>("FakeReset")();
        call<void (*)(std::int64_t)>("FakeSetEncryptSize")(c.size);
        EXPECT_EQ(library.encrypt(plain, key).has_value(), c.sealed) << "size " << c.size;
        EXPECT_EQ(calls("Encrypt"), c.sealed ? 1 : 0) << "size " << c.size;
    }
}

TEST_F(ScriptedCipher, ResultsOutsideOneToCapacityAreFailures) {
    const auto cipher = library.encrypt(plain, key);
    ASSERT_TRUE(cipher);
    ASSERT_TRUE(library.decrypt(*cipher, key));
    const auto capacity = static_cast<std::int64_t>(cipher->size());
    for (const std::int64_t result : {std::int64_t{0}, std::int64_t{-5}, capacity + 1}) {
        call<void (*)(std::int64_t)>("FakeSetDecryptResult")(result);
        EXPECT_FALSE(library.decrypt(*cipher, key)) << "decrypt result " << result;
        call<void (*)(std::int64_t)>("FakeSetEncryptResult")(result);
        EXPECT_FALSE(library.encrypt(plain, key)) << "encrypt result " << result;
    }
    call<void (*)(std::int64_t)>("FakeSetDecryptResult")(capacity);
    EXPECT_TRUE(library.decrypt(*cipher, key));
}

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

TEST(VelloranCrypto, LooksOnlyBesideTheProgramAndOnTheLoaderPath) {
    const auto candidates = VelloranCrypto::candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_TRUE(candidates[0].is_absolute());
    EXPECT_EQ(candidates[0].filename(), "libVelloranCrypto.so");
    // A bare name: the loader searches its own paths and never the working directory.
    EXPECT_EQ(candidates[1], "libVelloranCrypto.so");
    for (const auto& candidate : candidates)
        EXPECT_TRUE(candidate.is_absolute() || !candidate.has_parent_path()) << candidate;
}

TEST(VelloranCrypto, ProcessBindingFindsTheStandInThroughTheLoaderPath) {
    ASSERT_TRUE(VelloranCrypto::isAvailable());
    EXPECT_TRUE(VelloranCrypto::canEncrypt());
    const auto cipher = VelloranCrypto::encrypt(plain, key);
    ASSERT_TRUE(cipher);
    const auto back = VelloranCrypto::decrypt(*cipher, key);
    ASSERT_TRUE(back);
    EXPECT_SECRET_EQ(std::vector<std::uint8_t>(back->begin(), back->end()), plain);
    EXPECT_EQ(&VelloranCrypto::library(), &VelloranCrypto::library());
}
