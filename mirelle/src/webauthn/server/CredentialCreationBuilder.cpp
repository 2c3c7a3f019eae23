/*
 * Assembles registration options through a chain of rvalue-qualified setters, so calls read as
 * CredentialCreationBuilder(...).challenge(...).user(...).rp(...).build(). Each setter moves the
 * whole builder into its return value. User verification, attestation preference and the PRF
 * extension are fixed at construction. The setters collect the rest, and build copies it out and
 * consumes the builder. Challenge, user and relying party are required; algorithms and excluded
 * credentials may be left empty.
 */
#include "mirelle/webauthn/server/CredentialCreationBuilder.h"

namespace mirelle::webauthn::server {

CredentialCreationBuilder::CredentialCreationBuilder(UserVerificationRequirement user_verification,
                                                     AttestationConveyancePreference attestation,
                                                     std::optional<PrfExtension> extensions)
    : user_verification_(user_verification), attestation_(attestation), extensions_(std::move(extensions)) {}

// Calling a setter twice keeps the last value; only add_public_key_credential_param accumulates.
CredentialCreationBuilder CredentialCreationBuilder::challenge(std::string challenge) && {
    challenge_ = std::move(challenge);
    return std::move(*this);
}

CredentialCreationBuilder CredentialCreationBuilder::user(std::string id, std::string name, std::string display_name,
                                                          std::optional<std::string> icon) && {
    user_ = User{std::move(id), std::move(name), std::move(display_name), std::move(icon)};
    return std::move(*this);
}

CredentialCreationBuilder CredentialCreationBuilder::rp(std::string id, std::optional<std::string> name,
                                                        std::optional<std::string> icon) && {
    rp_ = Rp{std::move(id), std::move(name), std::move(icon)};
    return std::move(*this);
}

CredentialCreationBuilder
CredentialCreationBuilder::add_public_key_credential_param(std::vector<CoseAlgorithmIdentifier> algorithms) && {
    // Appends rather than replaces, keeping call order and duplicates, so two calls with the same
    // algorithm yield two identical parameters.
    algorithms_.insert(algorithms_.end(), algorithms.begin(), algorithms.end());
    return std::move(*this);
}

CredentialCreationBuilder
CredentialCreationBuilder::exclude_credentials(std::vector<PublicKeyCredentialDescriptor> credentials) && {
    exclude_credentials_ = std::move(credentials);
    return std::move(*this);
}

std::int64_t CredentialCreationBuilder::cose_number(CoseAlgorithmIdentifier algorithm) noexcept {
    // -65534 is the enumeration's own value for "not supported"; options name it -65536.
    if (algorithm == CoseAlgorithmIdentifier::NotSupported)
        return -65536;
    return coseAlgorithmNumber(algorithm);
}

// Tests the three required members in this order, so with none of them set the error names the
// challenge.
std::expected<PublicKeyCredentialCreationOptions, Error> CredentialCreationBuilder::build() && {
    if (!challenge_)
        return std::unexpected(Error::other("Unable to build a WebAuthn request without a challenge"));
    if (!user_)
        return std::unexpected(Error::other("Unable to build a WebAuthn request without a user"));
    if (!rp_)
        return std::unexpected(Error::other("Unable to build a WebAuthn request without a relying party"));

    PublicKeyCredentialCreationOptions options;
    options.rp = PublicKeyCredentialRpEntity{std::move(rp_->id), std::move(rp_->name), std::move(rp_->icon)};
    options.user = PublicKeyCredentialUserEntity{std::move(user_->id), std::move(user_->name),
                                                 std::move(user_->display_name), std::move(user_->icon)};
    options.challenge = std::move(*challenge_);
    // Each algorithm becomes one public-key parameter in insertion order. With none added the list
    // stays empty, which CredentialCreationVerifier then reads as ES256 and RS256.
    for (const auto algorithm : algorithms_)
        options.pub_key_cred_params.push_back({PublicKeyCredentialType::PublicKey, cose_number(algorithm)});
    options.timeout = std::nullopt;
    options.exclude_credentials = std::move(exclude_credentials_);
    // Only user verification is set here; the other two selection criteria stay empty, just as the
    // timeout above is always left out.
    options.authenticator_selection = AuthenticatorSelectionCriteria{std::nullopt, std::nullopt, user_verification_};
    options.attestation = attestation_;
    options.extensions.prf = std::move(extensions_);
    return options;
}

} // namespace mirelle::webauthn::server
