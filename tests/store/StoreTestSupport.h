#pragma once

// Shared by the store's test programs: one App Group container and one file keychain per test process, set up
// before anything asks for the container root (which the store resolves once per process).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillKeyStore.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"
#include "platform/keychain/FileKeychain.h"
#include "tests/support/TestSupport.h"

// Compares a secret (a password, a key, a plain text that was sealed) without printing it on failure.
#define EXPECT_SECRET_EQ(actual, expected)                                                                             \
    EXPECT_TRUE((actual) == (expected)) << "the secret in " #actual " is not the one expected"

namespace keelfill::test {

struct Projection {
    keel::test::TempDir container;
    keel::test::TempDir keychainDir;

    Projection() {
        ::setenv("VELLORAN_APP_GROUP_DIR", container.path().c_str(), 1);
        ::setenv("VELLORAN_KEYCHAIN_DIR", keychainDir.path().c_str(), 1);
    }
    std::filesystem::path root() const { return container.path() / "autofill"; }

    // Empties the container between tests.
    void clear() const {
        std::error_code ec;
        std::filesystem::remove_all(root(), ec);
    }

    // Stores the container key where the store looks first (replacing any earlier one).
    void storeKey(std::span<const std::uint8_t> key) const {
        platform::FileKeychain keychain(keychainDir.path());
        const platform::KeychainQuery item{std::string(AutofillKeyStore::service),
                                           std::string(AutofillKeyStore::account),
                                           std::string(AutofillKeyStore::accessGroup)};
        keychain.deleteGenericPassword({item.service, item.account, std::nullopt});
        ASSERT_EQ(keychain.addGenericPassword(item, key), platform::errSecSuccess);
    }

    // The command line of the containing application's stand-in writing the input file ("-": standard input) into
    // this container.
    std::vector<std::string> seedCommand(const std::string& input) const {
        return seedCommand(input, container.path());
    }
    // The same into another container (one on another file system, say), with this one's keychain.
    std::vector<std::string> seedCommand(const std::string& input, const std::filesystem::path& into) const {
        return {(keel::test::binDir() / "keelfill-seed").string(),
                "--container",
                into.string(),
                "--keychain",
                keychainDir.path().string(),
                input};
    }
    // Runs the containing application's stand-in on the description.
    keel::test::ProcessResult seed(const json::Value& description) const { return seedText(*json::dump(description)); }
    // The same for a description's text as it stands, numbers that a parsed tree would not keep as written included,
    // with the variables ("NAME=value") set for the run.
    keel::test::ProcessResult seedText(const std::string& description,
                                       const std::vector<std::string>& environment = {}) const {
        return keel::test::runProcess(seedCommand("-"), description, environment);
    }
    // Empties the container and has the stand-in write the description into it; the test fails when it refuses.
    void reseed(const json::Value& description) const {
        clear();
        const auto result = seed(description);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
};

// The process's projection; call it during static initialisation of the test program.
inline const Projection& projection() {
    static const Projection instance;
    return instance;
}

// A secret's text, to compare with EXPECT_SECRET_EQ.
inline std::optional<std::string> secretText(const std::optional<SecretString>& secret) {
    return secret ? std::optional<std::string>(std::string(secret->view())) : std::nullopt;
}

// The permission bits of a file or folder.
inline unsigned fileMode(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

inline SecretBytes testKey(std::uint8_t fill = 0x11) {
    return SecretBytes(32, fill);
}

// Writes the JSON text as a sealed file.
inline void writeSealed(const std::filesystem::path& file, const std::string& jsonText,
                        std::span<const std::uint8_t> key) {
    const auto sealed = AutofillContainer::sealText(jsonText, key);
    ASSERT_TRUE(sealed) << "sealing failed: is the cipher library on the loader path?";
    keel::test::writeFile(file, *sealed);
}

// The sealed field envelope of a text: {"Data": base64 cipher text, "Type": type}.
inline std::string sealField(std::string_view plain, std::span<const std::uint8_t> key, std::optional<int> type = 1) {
    const auto cipher =
        VelloranCrypto::encrypt(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()), key);
    EXPECT_TRUE(cipher) << "sealing failed: is the cipher library on the loader path?";
    json::Value envelope{{"Data", cipher ? base64::encode(*cipher) : std::string()}};
    if (type)
        envelope["Type"] = *type;
    return *json::dump(envelope);
}

} // namespace keelfill::test
