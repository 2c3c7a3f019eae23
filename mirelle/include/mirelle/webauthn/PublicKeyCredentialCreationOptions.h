/*
 * Plain data structs: the creation options gather the relying party, the user, the challenge, the
 * accepted algorithms, the credentials to exclude, the selection criteria, the attestation
 * preference and extension inputs.
 */
#pragma once

// The options of a registration as a relying party builds them. They live in memory only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirelle/webauthn/Extensions.h"
#include "mirelle/webauthn/PublicKeyCredentialDescriptor.h"
#include "mirelle/webauthn/WebMessageEnums.h"

namespace mirelle::webauthn {

// Every member is optional, so a default-constructed entity names no id, name or icon.
struct PublicKeyCredentialRpEntity {
    std::optional<std::string> id;
    std::optional<std::string> name; // a relying party may leave it out; the options builder carries that through
    std::optional<std::string> icon;

    friend bool operator==(const PublicKeyCredentialRpEntity&, const PublicKeyCredentialRpEntity&) = default;
};

struct PublicKeyCredentialUserEntity {
    std::string id;
    std::string name;
    std::string display_name;
    std::optional<std::string> icon;

    friend bool operator==(const PublicKeyCredentialUserEntity&, const PublicKeyCredentialUserEntity&) = default;
};

struct PublicKeyCredentialParameters {
    PublicKeyCredentialType type = PublicKeyCredentialType::PublicKey;
    // Starts at 0 rather than a listed algorithm number; coseAlgorithmNumber gives the value, e.g.
    // ES256 becomes -7.
    std::int64_t alg = 0; // COSE algorithm number

    friend bool operator==(const PublicKeyCredentialParameters&, const PublicKeyCredentialParameters&) = default;
};

// Each criterion is optional; an absent one is simply not stated.
struct AuthenticatorSelectionCriteria {
    std::optional<AuthenticatorAttachment> authenticator_attachment;
    std::optional<ResidentKeyRequirement> resident_key;
    std::optional<UserVerificationRequirement> user_verification;

    friend bool operator==(const AuthenticatorSelectionCriteria&, const AuthenticatorSelectionCriteria&) = default;
};

struct PublicKeyCredentialCreationOptions {
    PublicKeyCredentialRpEntity rp;
    PublicKeyCredentialUserEntity user;
    std::string challenge;
    std::vector<PublicKeyCredentialParameters> pub_key_cred_params;
    std::optional<std::uint64_t> timeout;
    // Descriptors compare by id alone, so contains_descriptor finds a credential here whatever its
    // type or transports; an empty list contains nothing.
    std::vector<PublicKeyCredentialDescriptor> exclude_credentials;
    std::optional<AuthenticatorSelectionCriteria> authenticator_selection;
    std::optional<AttestationConveyancePreference> attestation;
    // Not optional itself, but its prf member is, so default extensions carry no PRF input.
    Extensions extensions;
};

} // namespace mirelle::webauthn
