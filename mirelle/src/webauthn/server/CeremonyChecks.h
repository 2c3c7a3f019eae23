#pragma once

// What the registration and assertion checks share: decoding the base64 members of a response, the failures they
// report, and the checks of the client data and the authenticator data that both ceremonies make.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle/webauthn/CredentialError.h"
#include "mirelle/webauthn/Error.h"
#include "webauthn/AuthenticatorData.h"
#include "webauthn/CollectedClientData.h"

namespace mirelle::webauthn::server {

// Standard base64, padding optional, trailing bits allowed; failure is Base64Error.
std::expected<std::vector<std::uint8_t>, Error> decodeMember(std::string_view text);

// The client data bytes and what they say.
struct DecodedClientData {
    std::vector<std::uint8_t> bytes;
    CollectedClientData data;
};
std::expected<DecodedClientData, Error> decodeClientData(std::string_view text);

// A relying-party check that failed: a kind, or a text of its own.
std::unexpected<Error> credentialFailure(CredentialError::Kind kind);
std::unexpected<Error> credentialFailure(std::string text);

// What the relying party expects of a ceremony.
struct CeremonyExpectations {
    std::string_view challenge;
    std::string_view origin;
    // The options' relying-party id; without one, the id the origin stands for.
    std::optional<std::string_view> rp_id;
    // A page framed by another origin may take part only where the relying party says it expects that.
    bool allow_cross_origin = false;
    bool user_verification_required = false;
};

// The checks both ceremonies make once the client data's type is known to be theirs, in this order: the challenge,
// the origin and the cross-origin rule of the client data, then the authenticator data's relying-party id hash, its
// user-present flag and, when required, its user-verified flag.
std::expected<void, Error> checkCeremony(const CollectedClientData& data, const AuthenticatorData& authData,
                                         const CeremonyExpectations& expected);

} // namespace mirelle::webauthn::server
