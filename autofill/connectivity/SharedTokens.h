#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "autofill/support/Json.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The OpenID Connect tokens of one workspace that Keelfill shares with the containing application through the
// keychain. JSON: one object, absent fields left out, unknown keys ignored, a value of the wrong type makes the
// whole text unreadable. The token texts are overwritten when the value goes away.
struct SharedTokens {
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> idToken;
    std::optional<std::int64_t> expiresAt; // seconds since 1970-01-01 00:00:00 UTC
    std::optional<std::string> authority;
    std::optional<std::string> clientId;

    SharedTokens() = default;
    SharedTokens(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
                 std::optional<std::string> idToken, std::optional<std::int64_t> expiresAt,
                 std::optional<std::string> authority, std::optional<std::string> clientId);
    SharedTokens(const SharedTokens&) = default;
    SharedTokens(SharedTokens&&) = default;
    SharedTokens& operator=(const SharedTokens&) = default;
    SharedTokens& operator=(SharedTokens&&) = default;
    ~SharedTokens();

    // Absent when the text is not such an object.
    static std::optional<SharedTokens> decode(std::string_view json);
    // Absent only when a text is not UTF-8.
    std::optional<SecretString> encode() const;
};

KEELFILL_JSON_FIELDS(SharedTokens, accessToken, refreshToken, idToken, expiresAt, authority, clientId)

} // namespace keelfill
