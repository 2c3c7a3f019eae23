#pragma once

// The four functions the maker's cipher library exports, with their argument lists. Lengths are 64-bit byte
// counts; results are signed 64-bit. The reserved pointer is always null with length 0, and the flags are 0.

#include <cstdint>

extern "C" {
// Returns the number of cipher bytes written (1 to capacity), or 0 / a negative value on failure.
typedef std::int64_t (*VelloranEncryptFn)(const std::uint8_t* plain, std::int64_t plainLength, const std::uint8_t* key,
                                          std::int64_t keyLength, const void* reserved, std::int64_t reservedLength,
                                          std::uint8_t* out, std::int64_t capacity, std::int64_t flags);
// Returns the output capacity Encrypt needs for a plain text of that length.
typedef std::int64_t (*VelloranEncryptSizeFn)(std::int64_t plainLength, std::int64_t flags);
// Returns the number of plain bytes written (1 to capacity), or 0 / a negative value on failure.
typedef std::int64_t (*VelloranDecryptFn)(const std::uint8_t* cipher, std::int64_t cipherLength,
                                          const std::uint8_t* key, std::int64_t keyLength, const void* reserved,
                                          std::int64_t reservedLength, std::uint8_t* out, std::int64_t capacity);
// Fills out with random key bytes; 0 or positive on success, negative on failure.
typedef std::int64_t (*VelloranGenerateKeyFn)(std::uint8_t* out, std::int64_t length);
}
