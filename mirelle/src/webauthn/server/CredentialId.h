#pragma once

// Credential ids travel as text between a relying party and a browser: URL-safe base64 of the id's bytes, as a
// credential's `id` carries it. The relying-party side turns that text back into the bytes its descriptors hold.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mirelle::webauthn::server {

// The bytes of a credential id text (URL-safe base64, padding optional), or nothing when it is not such a text.
std::optional<std::vector<std::uint8_t>> credential_id_bytes(std::string_view text);

} // namespace mirelle::webauthn::server
