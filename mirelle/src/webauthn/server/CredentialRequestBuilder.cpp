/*
 * Assembles assertion options with rvalue-qualified setters that move the builder along a chain;
 * build then consumes it. Only the challenge is required. Allowed credential ids are kept as text
 * and decoded to bytes only in build, where the first id that does not decode fails the whole
 * build rather than being dropped.
 */
#include "mirelle/webauthn/server/CredentialRequestBuilder.h"

#include "webauthn/server/CredentialId.h"

namespace mirelle::webauthn::server {

CredentialRequestBuilder::CredentialRequestBuilder(UserVerificationRequirement user_verification,
                                                   std::optional<PrfExtension> extensions)
    : extensions_(std::move(extensions)), user_verification_(user_verification) {}

CredentialRequestBuilder CredentialRequestBuilder::challenge(std::string challenge) && {
    challenge_ = std::move(challenge);
    return std::move(*this);
}

CredentialRequestBuilder CredentialRequestBuilder::rp(std::string id) && {
    rp_ = std::move(id);
    return std::move(*this);
}

// Each call appends in order, and duplicates stay.
CredentialRequestBuilder CredentialRequestBuilder::allow_credential(std::string id) && {
    allowed_.push_back(std::move(id));
    return std::move(*this);
}

std::expected<PublicKeyCredentialRequestOptions, Error> CredentialRequestBuilder::build() && {
    if (!challenge_)
        return std::unexpected(Error::other("Unable to build a WebAuthn request without a challenge"));
    PublicKeyCredentialRequestOptions options;
    options.challenge = std::move(*challenge_);
    for (const auto& text : allowed_) {
        // Descriptors hold the id's bytes; a text that names no bytes would silently allow nothing.
        auto bytes = credential_id_bytes(text);
        if (!bytes)
            return std::unexpected(Error::other("Unable to build a WebAuthn request with an invalid credential id"));
        options.allow_credentials.push_back({PublicKeyCredentialType::PublicKey, std::move(*bytes), std::nullopt});
    }
    options.rp_id = std::move(rp_);
    options.user_verification = user_verification_;
    options.extensions.prf = std::move(extensions_);
    // The timeout is always left out, and each descriptor carries no transports.
    options.timeout = std::nullopt;
    return options;
}

} // namespace mirelle::webauthn::server
