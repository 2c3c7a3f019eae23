/*
 * Loads a cipher library at run time and wraps its exported functions in checked calls. load opens
 * the first candidate path that the dynamic loader accepts, then binds each function by name; a
 * missing handle or symbol leaves that pointer null, and each wrapper returns nothing when its
 * pointer is null. The wrappers size their output buffers, pass pointers and lengths as 64-bit
 * values, and trust a returned length only when it is positive and within the buffer, trimming the
 * buffer to it.
 */
#include "autofill/store/CryptoLibrary.h"

#include <algorithm>

#include <dlfcn.h>

namespace keelfill {

namespace {

// A null handle gives a null pointer, so load can bind all four names even when no candidate
// opened; dlsym's void pointer is cast to the expected function type.
template <class Fn> Fn symbol(void* handle, const char* name) {
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

} // namespace

CryptoLibrary CryptoLibrary::load(const std::vector<std::filesystem::path>& candidates) {
    CryptoLibrary library;
    for (const auto& candidate : candidates) {
        // RTLD_NOW resolves every symbol at open, so a candidate with unresolved dependencies
        // fails here and the next one is tried; RTLD_LOCAL keeps its symbols out of the global
        // namespace.
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            library.handle_ = handle;
            break;
        }
    }
    library.decrypt_ = symbol<DecryptFn>(library.handle_, "Decrypt");
    library.encryptSize_ = symbol<EncryptSizeFn>(library.handle_, "EncryptSize");
    library.encrypt_ = symbol<EncryptFn>(library.handle_, "Encrypt");
    library.generateKey_ = symbol<GenerateKeyFn>(library.handle_, "GenerateKey");
    return library;
}

std::optional<SecretBytes> CryptoLibrary::decrypt(std::span<const std::uint8_t> cipher,
                                                  std::span<const std::uint8_t> key) const {
    if (decrypt_ == nullptr || cipher.empty() || key.empty())
        return std::nullopt;
    // A plain text is never longer than its cipher text, so the cipher length is always enough room.
    SecretBytes out(cipher.size(), 0);
    const auto capacity = static_cast<std::int64_t>(out.size());
    const std::int64_t n = decrypt_(cipher.data(), static_cast<std::int64_t>(cipher.size()), key.data(),
                                    static_cast<std::int64_t>(key.size()), nullptr, 0, out.data(), capacity);
    // Zero or a negative result is a failure; a length past the buffer is refused rather than used
    // to resize.
    if (n <= 0 || n > capacity)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::vector<std::uint8_t>> CryptoLibrary::encrypt(std::span<const std::uint8_t> plain,
                                                                std::span<const std::uint8_t> key) const {
    if (encrypt_ == nullptr || encryptSize_ == nullptr || plain.empty() || key.empty())
        return std::nullopt;
    // The library first reports the cipher size for this plain length, so the buffer is allocated
    // once; a size below 1 or above maxEncryptSize ends the call before any allocation.
    const std::int64_t size = encryptSize_(static_cast<std::int64_t>(plain.size()), 0);
    if (size < 1 || size > maxEncryptSize)
        return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0);
    const std::int64_t n = encrypt_(plain.data(), static_cast<std::int64_t>(plain.size()), key.data(),
                                    static_cast<std::int64_t>(key.size()), nullptr, 0, out.data(), size, 0);
    if (n <= 0 || n > size)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<SecretBytes> CryptoLibrary::generateKey(std::size_t length) const {
    if (generateKey_ == nullptr || length < 1 || length > maxKeyLength)
        return std::nullopt;
    SecretBytes key(length, 0);
    // Only a negative return counts as failure here; the all-zero check below catches a call that
    // reported success but filled nothing.
    if (generateKey_(key.data(), static_cast<std::int64_t>(length)) < 0)
        return std::nullopt;
    // A generator that wrote nothing would hand out the all-zero key.
    if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; }))
        return std::nullopt;
    return key;
}

} // namespace keelfill
