#pragma once

// Byte and text containers for the autofill side. Key material (the container key, an entry's field keys, a
// workspace key) lives in the Secret forms, which overwrite their memory before giving it back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "platform/SecretBytes.h"

namespace keelfill {

using Bytes = std::vector<std::uint8_t>;

// The self-wiping containers are the platform layer's, so that a key read from the keychain is the same type here.
using platform::SecretBytes;
using platform::SecretString;
using platform::WipingAllocator;

// Overwrites the contents with zeros (for plain containers that held a secret for a moment).
inline void wipe(void* data, std::size_t size) noexcept {
    if (data && size)
        OPENSSL_cleanse(data, size);
}
inline void wipe(std::string& text) noexcept {
    wipe(text.data(), text.size());
    text.clear();
}
inline void wipe(Bytes& bytes) noexcept {
    wipe(bytes.data(), bytes.size());
    bytes.clear();
}

inline SecretBytes toSecret(const std::uint8_t* data, std::size_t size) {
    return SecretBytes(data, data + size);
}

} // namespace keelfill
