#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "autofill/support/SecretBytes.h"
#include "platform/velloran-crypto/VelloranCryptoAbi.h"

namespace keelfill {

// One loaded copy of the maker's cipher library: the dynamic-loader handle and its four functions. The process-wide
// instance that the store uses lives behind VelloranCrypto; tests load odd stand-ins through a path of their own.
class CryptoLibrary {
public:
    // The first candidate that the loader opens (all symbols bound at once); a library without a handle when none
    // opens. Handles are never closed: the functions stay valid for the life of the process.
    static CryptoLibrary load(const std::vector<std::filesystem::path>& candidates);

    CryptoLibrary() = default;

    bool isLoaded() const { return handle_ != nullptr; }
    // "Decrypt" was found.
    bool isAvailable() const { return decrypt_ != nullptr; }
    // "Encrypt", "EncryptSize" and "GenerateKey" were all found.
    bool canEncrypt() const { return encrypt_ != nullptr && encryptSize_ != nullptr && generateKey_ != nullptr; }

    std::optional<SecretBytes> decrypt(std::span<const std::uint8_t> cipher, std::span<const std::uint8_t> key) const;
    std::optional<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> plain,
                                                     std::span<const std::uint8_t> key) const;
    std::optional<SecretBytes> generateKey(std::size_t length) const;

    // The largest output the binding accepts from one encryption.
    static constexpr std::int64_t maxEncryptSize = 0x3FFFFFF;
    static constexpr std::size_t maxKeyLength = 1024;

private:
    // The argument lists the library exports, from the one place that declares them.
    using DecryptFn = VelloranDecryptFn;
    using EncryptSizeFn = VelloranEncryptSizeFn;
    using EncryptFn = VelloranEncryptFn;
    using GenerateKeyFn = VelloranGenerateKeyFn;

    void* handle_ = nullptr;
    DecryptFn decrypt_ = nullptr;
    EncryptSizeFn encryptSize_ = nullptr;
    EncryptFn encrypt_ = nullptr;
    GenerateKeyFn generateKey_ = nullptr;
};

} // namespace keelfill
