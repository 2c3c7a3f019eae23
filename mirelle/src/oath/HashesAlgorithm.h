#pragma once

#include <string_view>

namespace mirelle::oath {

// The HMAC hash of a one-time-password context.
enum class HashesAlgorithm {
    SHA1,
    SHA256,
    SHA512,
};

// "SHA1", "SHA256" or "SHA512", as key URIs write it.
std::string_view toText(HashesAlgorithm algorithm);

} // namespace mirelle::oath
