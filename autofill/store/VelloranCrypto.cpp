/*
 * Binds the cipher functions to a single library instance loaded on first use, and forwards each
 * call to it. candidates lists the program's own folder first, then the bare name; library loads
 * from that list once.
 */
#include "autofill/store/VelloranCrypto.h"

#include <system_error>

namespace keelfill::VelloranCrypto {

std::vector<std::filesystem::path> candidates() {
    std::vector<std::filesystem::path> result;
    std::error_code ec;
    // When /proc/self/exe cannot be read or is not absolute, only the bare name is tried.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.is_absolute())
        result.push_back(exe.parent_path() / libraryName);
    // A name without a slash makes the loader search its own paths (runpath, LD_LIBRARY_PATH, the cache).
    result.emplace_back(libraryName);
    return result;
}

const CryptoLibrary& library() {
    // The function-local static is initialised once, thread-safely, on the first call.
    static const CryptoLibrary loaded = CryptoLibrary::load(candidates());
    return loaded;
}

bool isAvailable() {
    return library().isAvailable();
}

bool canEncrypt() {
    return library().canEncrypt();
}

std::optional<SecretBytes> decrypt(std::span<const std::uint8_t> cipher, std::span<const std::uint8_t> key) {
    return library().decrypt(cipher, key);
}

std::optional<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> plain,
                                                 std::span<const std::uint8_t> key) {
    return library().encrypt(plain, key);
}

std::optional<SecretBytes> generateKey(std::size_t length) {
    return library().generateKey(length);
}

} // namespace keelfill::VelloranCrypto
