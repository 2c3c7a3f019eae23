#pragma once

// The client data a browser collects for a ceremony, and its JSON form.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "mirelle/webauthn/JsonError.h"

namespace mirelle::webauthn {

enum class TokenBindingStatus : std::uint8_t {
    Present,   // "present"
    Supported, // "supported"
};

struct TokenBinding {
    TokenBindingStatus status = TokenBindingStatus::Present;
    std::optional<std::string> id;

    friend bool operator==(const TokenBinding&, const TokenBinding&) = default;
};

struct CollectedClientData {
    std::string type;      // "webauthn.create" or "webauthn.get"
    std::string challenge; // as the client encoded it
    std::string origin;
    bool cross_origin = false;
    std::optional<TokenBinding> token_binding;

    // Compact JSON with the keys type, challenge, origin, crossOrigin (always written) and, when there is one,
    // tokenBinding ({"status", "id"}, id null when absent). Does not fail.
    std::string to_json() const;
    // One JSON object (or the array of the five values) and nothing else; duplicate keys, a missing type,
    // challenge or origin, and values of the wrong type are refused.
    static std::expected<CollectedClientData, JsonError> from_json(std::span<const std::uint8_t> json);

    friend bool operator==(const CollectedClientData&, const CollectedClientData&) = default;
};

} // namespace mirelle::webauthn
