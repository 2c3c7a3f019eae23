#pragma once

// Failures of the relying-party checks of registrations and assertions.

#include <cstdint>
#include <string>

#include "mirelle/Export.h"

namespace mirelle::webauthn {

class MIRELLE_API CredentialError {
public:
    enum class Kind : std::uint8_t {
        RequestType,
        Challenge,
        Origin,
        Rp,
        UserPresentFlag,
        UserVerifiedFlag,
        Extensions,
        KeyType,
        CertificateMissing,
        CertificateNotSupported,
        AttestationMissing,
        AttestationNotSupported,
        AttestationSignature,
        Other, // carries a text
    };

    // Any kind but Other.
    explicit CredentialError(Kind kind) : kind_(kind) {}
    static CredentialError other(std::string text);

    Kind kind() const noexcept { return kind_; }
    // The text of Other; empty for the other kinds.
    const std::string& text() const noexcept { return text_; }

    std::string message() const;
    // The kind's name, or Other("…").
    std::string debugText() const;

    friend bool operator==(const CredentialError&, const CredentialError&) = default;

private:
    Kind kind_;
    std::string text_;
};

} // namespace mirelle::webauthn
