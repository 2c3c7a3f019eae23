#pragma once

// The relying party's check of a passkey assertion against the options it sent, the key and counter it stored
// at registration and the origin it expects.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle/Export.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/webauthn/PublicKeyCredential.h"
#include "mirelle/webauthn/PublicKeyCredentialRequestOptions.h"

namespace mirelle::webauthn::server {

struct CredentialRequestResult {
    std::optional<std::string> aaguid; // only when the authenticator data carries attested credential data
    std::uint32_t sign_count = 0;
    bool user_verified = false;

    friend bool operator==(const CredentialRequestResult&, const CredentialRequestResult&) = default;
};

class MIRELLE_API CredentialRequestVerifier {
public:
    CredentialRequestVerifier(PublicKeyCredential credential, CredentialPublicKey credential_public_key,
                              PublicKeyCredentialRequestOptions context, std::string_view origin,
                              std::span<const std::uint8_t> user_handle, std::uint32_t sign_count);

    // Client data that says the page ran inside a frame of another origin is refused unless the relying party
    // allows that here; it is off at first.
    CredentialRequestVerifier& set_allow_cross_origin(bool allow) noexcept {
        allow_cross_origin_ = allow;
        return *this;
    }

    // Changes nothing in the verifier; the caller keeps the returned counter for the next assertion.
    std::expected<CredentialRequestResult, Error> verify() const;

private:
    PublicKeyCredential credential_;
    CredentialPublicKey credential_public_key_;
    PublicKeyCredentialRequestOptions context_;
    std::string origin_;
    std::vector<std::uint8_t> user_handle_;
    std::uint32_t sign_count_;
    bool allow_cross_origin_ = false;
};

} // namespace mirelle::webauthn::server
