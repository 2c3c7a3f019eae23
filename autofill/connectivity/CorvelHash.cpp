/*
 * Derives the header tag of a 32-byte workspace key from the key's SHA-256 digest and sets it on a
 * request. adding relies on of, so a key of any other size leaves the request as it was.
 */
#include "autofill/connectivity/CorvelHash.h"

#include <openssl/sha.h>

#include "autofill/support/Base64.h"

namespace keelfill::CorvelHash {

std::optional<std::string> of(std::span<const std::uint8_t> key) {
    if (key.size() != 32)
        return std::nullopt;
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(key.data(), key.size(), digest);
    // 5 bytes are 40 bits: base64 writes 7 characters for them plus one "=" pad.
    return base64::encode(std::span<const std::uint8_t>(digest + SHA256_DIGEST_LENGTH - 5, 5));
}

UrlRequest adding(std::span<const std::uint8_t> key, UrlRequest request) {
    if (const auto tag = of(key))
        request.setHeader(headerName, *tag);
    return request;
}

} // namespace keelfill::CorvelHash
