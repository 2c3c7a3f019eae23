#pragma once

// Builds the options a relying party sends for an assertion. A value, like the creation builder.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "mirelle/Export.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/webauthn/Extensions.h"
#include "mirelle/webauthn/PublicKeyCredentialRequestOptions.h"
#include "mirelle/webauthn/WebMessageEnums.h"

namespace mirelle::webauthn::server {

class MIRELLE_API CredentialRequestBuilder {
public:
    // No challenge, relying party or allowed credentials; user verification and PRF inputs as given.
    explicit CredentialRequestBuilder(
        UserVerificationRequirement user_verification = UserVerificationRequirement::Preferred,
        std::optional<PrfExtension> extensions = std::nullopt);

    CredentialRequestBuilder challenge(std::string challenge) &&;
    CredentialRequestBuilder rp(std::string id) &&;
    // Appends one credential id, in its text form (URL-safe base64 of the id's bytes, as a credential's id).
    CredentialRequestBuilder allow_credential(std::string id) &&;

    // Fails (Error Other) without a challenge, or when an allowed credential id is not a credential id text.
    std::expected<PublicKeyCredentialRequestOptions, Error> build() &&;

private:
    std::vector<std::string> allowed_;
    std::optional<std::string> challenge_;
    std::optional<std::string> rp_;
    std::optional<PrfExtension> extensions_;
    UserVerificationRequirement user_verification_;
};

} // namespace mirelle::webauthn::server
