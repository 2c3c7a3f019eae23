#pragma once

// Failures of the checks of a "tpm" attestation statement.

#include <cstdint>
#include <string>
#include <variant>

#include "mirelle/Export.h"

namespace mirelle::webauthn {

class MIRELLE_API TpmError {
public:
    enum class Kind : std::uint8_t {
        AlgorithmNotSupported,
        AttestationVersionNotSupported,
        AttestedNamePubAreaMismatch,
        AttToBeSignedHashAlgorithmInvalid, // carries a signed number
        AttToBeSignedMismatch,
        AttestationTypeInvalid,
        CertificateMissing,
        CertificateParsing,
        CertificateVersionInvalid,
        CertificateSubjectInvalid,
        CertificateExtensionNotCritical,
        CertificateExtensionRequirementNotMet, // carries a text
        CertificateRequirementNotMet,          // carries a text
        MagicInvalid,
        PubAreaHashUnknown, // carries an unsigned 16-bit number
        PubAreaMismatch,
        PublicKeyParametersMismatch, // carries a signed number
        PublicKeyCoordinatesMismatch,
        SignatureHashInvalid, // carries a signed number
        SignatureValidationFailed,
        TpmVendorNotFound,
    };

    // A kind that carries nothing.
    explicit TpmError(Kind kind) : kind_(kind) {}
    static TpmError attToBeSignedHashAlgorithmInvalid(std::int64_t algorithm);
    static TpmError certificateExtensionRequirementNotMet(std::string what);
    static TpmError certificateRequirementNotMet(std::string what);
    static TpmError pubAreaHashUnknown(std::uint16_t algorithmId);
    static TpmError publicKeyParametersMismatch(std::int64_t algorithm);
    static TpmError signatureHashInvalid(std::int64_t algorithm);

    Kind kind() const noexcept { return kind_; }
    // What the kind carries: nothing, a number or a text.
    const std::variant<std::monostate, std::int64_t, std::uint16_t, std::string>& carried() const noexcept {
        return carried_;
    }

    std::string message() const;
    // The kind's name, with what it carries in parentheses: PubAreaHashUnknown(11).
    std::string debugText() const;

    friend bool operator==(const TpmError&, const TpmError&) = default;

private:
    TpmError(Kind kind, std::variant<std::monostate, std::int64_t, std::uint16_t, std::string> carried)
        : kind_(kind), carried_(std::move(carried)) {}

    Kind kind_;
    std::variant<std::monostate, std::int64_t, std::uint16_t, std::string> carried_;
};

} // namespace mirelle::webauthn
