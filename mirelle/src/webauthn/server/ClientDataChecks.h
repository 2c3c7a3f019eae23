#pragma once

// What the registration and assertion checks share: decoding the base64 members of a response, the expected
// relying-party id, and the cross-origin rule.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webauthn/CollectedClientData.h"
#include "webauthn/Error.h"

namespace mirelle::webauthn::server {

// Standard base64, padding optional, trailing bits allowed; failure is Base64Error.
std::expected<std::vector<std::uint8_t>, Error> decodeMember(std::string_view text);

// The client data bytes and what they say.
struct DecodedClientData {
    std::vector<std::uint8_t> bytes;
    CollectedClientData data;
};
std::expected<DecodedClientData, Error> decodeClientData(std::string_view text);

// The options' relying-party id when present, else the one the origin stands for; its SHA-256 must be the
// authenticator data's relying-party hash.
bool rpIdHashMatches(const std::optional<std::string>& rpId, std::string_view origin,
                     const std::array<std::uint8_t, 32>& rpIdHash);

// A page framed by another origin may ask for credentials only where the relying party says it expects that.
std::expected<void, Error> checkCrossOrigin(const CollectedClientData& data, bool allowed);

} // namespace mirelle::webauthn::server
