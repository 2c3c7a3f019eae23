#pragma once

// Builds the options a relying party sends for a passkey registration. A builder is a value: every setter takes
// it and hands it back, so calls chain, and build() consumes it.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "mirelle/Export.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/webauthn/Extensions.h"
#include "mirelle/webauthn/PublicKeyCredentialCreationOptions.h"
#include "mirelle/webauthn/PublicKeyCredentialDescriptor.h"
#include "mirelle/webauthn/WebMessageEnums.h"

namespace mirelle::webauthn::server {

class MIRELLE_API CredentialCreationBuilder {
public:
    struct User {
        std::string id;
        std::string name;
        std::string display_name;
        std::optional<std::string> icon;
    };
    struct Rp {
        std::string id;
        std::optional<std::string> name;
        std::optional<std::string> icon;
    };

    // No challenge, user or relying party; empty lists; user verification Preferred, no attestation conveyance
    // preference beyond None, no PRF inputs, unless given here. These three reach the options unchanged.
    explicit CredentialCreationBuilder(
        UserVerificationRequirement user_verification = UserVerificationRequirement::Preferred,
        AttestationConveyancePreference attestation = AttestationConveyancePreference::None,
        std::optional<PrfExtension> extensions = std::nullopt);

    CredentialCreationBuilder challenge(std::string challenge) &&;
    CredentialCreationBuilder user(std::string id, std::string name, std::string display_name,
                                   std::optional<std::string> icon) &&;
    CredentialCreationBuilder rp(std::string id, std::optional<std::string> name, std::optional<std::string> icon) &&;
    // Appends, in order, after what was added before; duplicates stay.
    CredentialCreationBuilder add_public_key_credential_param(std::vector<CoseAlgorithmIdentifier> algorithms) &&;
    // Replaces the whole list.
    CredentialCreationBuilder exclude_credentials(std::vector<PublicKeyCredentialDescriptor> credentials) &&;

    // Fails (Error Other) without a challenge, a user or a relying party, in that order.
    std::expected<PublicKeyCredentialCreationOptions, Error> build() &&;

    // The COSE number written for an algorithm: NotSupported is written as -65536.
    static std::int64_t cose_number(CoseAlgorithmIdentifier algorithm) noexcept;

private:
    std::optional<std::string> challenge_;
    std::optional<User> user_;
    std::optional<Rp> rp_;
    std::vector<CoseAlgorithmIdentifier> algorithms_;
    std::vector<PublicKeyCredentialDescriptor> exclude_credentials_;
    UserVerificationRequirement user_verification_;
    AttestationConveyancePreference attestation_;
    std::optional<PrfExtension> extensions_;
};

} // namespace mirelle::webauthn::server
