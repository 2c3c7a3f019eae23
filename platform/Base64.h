#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <openssl/evp.h>

namespace platform {

// Standard base64 with "=" pads and no line breaks, as the stand-ins write byte fields into JSON.
inline std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (!bytes.empty())
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    return out;
}

} // namespace platform
