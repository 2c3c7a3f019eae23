#pragma once

// The relying party's check of a passkey registration against the options it sent and the origin it expects:
// client data, authenticator data and the attestation statement (none, packed, tpm, fido-u2f, android-key).

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle/Export.h"
#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/webauthn/PublicKeyCredential.h"
#include "mirelle/webauthn/PublicKeyCredentialCreationOptions.h"
#include "mirelle/x509/Certificate.h"

namespace mirelle::webauthn::server {

struct CredentialCreationResult {
    CredentialPublicKey public_key;
    std::optional<std::string> aaguid; // lower-case hyphenated UUID text
    std::uint32_t sign_count = 0;
    bool user_verified = false;

    friend bool operator==(const CredentialCreationResult&, const CredentialCreationResult&) = default;
};

class MIRELLE_API CredentialCreationVerifier {
public:
    CredentialCreationVerifier(PublicKeyCredential credential, PublicKeyCredentialCreationOptions context,
                               std::string_view origin);

    // With trust anchors, an attestation that carries certificates (packed, tpm, fido-u2f, android-key) passes only
    // when its x5c chains to one of them, every certificate valid at the verification time (now, unless set).
    // Without them the certificates serve only to check the statement's signature, and trusting the attestation
    // is left to the caller.
    CredentialCreationVerifier& set_trust_anchors(std::vector<x509::Certificate> anchors) {
        trust_anchors_ = std::move(anchors);
        return *this;
    }
    CredentialCreationVerifier& set_verification_time(std::chrono::system_clock::time_point at) noexcept {
        verification_time_ = at;
        return *this;
    }
    // Client data that says the page ran inside a frame of another origin is refused unless allowed here.
    CredentialCreationVerifier& set_allow_cross_origin(bool allow) noexcept {
        allow_cross_origin_ = allow;
        return *this;
    }

    // Runs every check from the start; a success with a packed, fido-u2f or android-key statement keeps that
    // statement's attestation certificate.
    std::expected<CredentialCreationResult, Error> verify();
    // The kept attestation certificate, parsed.
    std::expected<x509::Certificate, Error> get_cert() const;

private:
    PublicKeyCredential credential_;
    PublicKeyCredentialCreationOptions context_;
    std::string origin_;
    std::optional<std::vector<std::uint8_t>> cert_;
    std::vector<x509::Certificate> trust_anchors_;
    std::optional<std::chrono::system_clock::time_point> verification_time_;
    bool allow_cross_origin_ = false;
};

} // namespace mirelle::webauthn::server
