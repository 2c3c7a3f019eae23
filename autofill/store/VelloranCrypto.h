#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "autofill/store/CryptoLibrary.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The maker's cipher library, loaded once per process on first use and kept until the process ends. Every failure,
// a missing library included, is an absent result.
namespace VelloranCrypto {

// The file name of the library.
inline constexpr const char* libraryName = "libVelloranCrypto.so";

// Where the library is looked for, in order: the running program's own folder, then the plain name through the
// loader's search path. Never a path relative to the working directory, where anyone could drop a library.
std::vector<std::filesystem::path> candidates();

// The process-wide binding.
const CryptoLibrary& library();

bool isAvailable();
bool canEncrypt();
std::optional<SecretBytes> decrypt(std::span<const std::uint8_t> cipher, std::span<const std::uint8_t> key);
std::optional<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> plain,
                                                 std::span<const std::uint8_t> key);
std::optional<SecretBytes> generateKey(std::size_t length);

} // namespace VelloranCrypto

} // namespace keelfill
