/*
 * Gives each TPM attestation error kind a debug name and a message through a single table indexed
 * by kind. It also provides factories for the kinds that carry a value. A kind carries either
 * nothing, a COSE algorithm number, a 16-bit TPM algorithm id or text. message puts the carried
 * value between the row's message and its after text, while debugText puts the value in
 * parentheses after the name and quotes text.
 */
#include "mirelle/webauthn/TpmError.h"

#include <fmt/format.h>

#include "util/DebugText.h"

namespace mirelle::webauthn {
namespace {

// One row per kind. after defaults to empty, so for most kinds that carry a value, the value ends
// the message.
struct TpmWords {
    const char* name;
    const char* message; // for the kinds that carry something: the text before what they carry
    const char* after = "";
};

// Rows are looked up by the numeric value of the kind, so row N belongs to the kind whose value is
// N. Adding, removing or reordering a kind means moving its row to match.
constexpr TpmWords kTpmWords[] = {
    {"AlgorithmNotSupported", "Algorithm not supported"},
    {"AttestationVersionNotSupported", "Attestation version not supported"},
    {"AttestedNamePubAreaMismatch", "Attested name does not match with hash of PubArea"},
    {"AttToBeSignedHashAlgorithmInvalid", "Invalid hash algorithm for AttToBeSigned: "},
    {"AttToBeSignedMismatch", "AttToBeSigned does not match with CertInfo.extra_data"},
    {"AttestationTypeInvalid", "Attestation type is invalid"},
    {"CertificateMissing", "Aik certificate is missing"},
    {"CertificateParsing", "Error parsing aik certificate"},
    {"CertificateVersionInvalid", "Certificate version is not supported. Expected v3"},
    {"CertificateSubjectInvalid", "Certificate subject is not empty"},
    {"CertificateExtensionNotCritical", "Certificate extension is not critical"},
    {"CertificateExtensionRequirementNotMet", "Requirements for ", " certificate extension are not met"},
    {"CertificateRequirementNotMet", "Requirements for ", " certificate field are not met"},
    {"MagicInvalid", "CertInfo.magic is different then TPM_GENERATED_VALUE"},
    {"PubAreaHashUnknown", "PubArea's Tpm Algorithm ID ", " is not supported"},
    {"PubAreaMismatch", "PubArea public key information does not match with CredentialPublicKey"},
    {"PublicKeyParametersMismatch",
     "PubArea public key parameters does not match with CredentialPublicKey with algorithm "},
    {"PublicKeyCoordinatesMismatch", "PubArea public key coordinates does not match with EC2 CredentialPublicKey"},
    {"SignatureHashInvalid", "Signature hash not supported "},
    {"SignatureValidationFailed", "Signature validation failed"},
    {"TpmVendorNotFound", "TPM Vendor not found"},
};

// The index is taken as it is, so kind must be one of the kinds the table covers.
const TpmWords& tpmWordsOf(TpmError::Kind kind) {
    return kTpmWords[static_cast<std::size_t>(kind)];
}

} // namespace

// Each factory pairs its kind with the value that the kind's row expects to follow its message.
TpmError TpmError::attToBeSignedHashAlgorithmInvalid(std::int64_t algorithm) {
    return TpmError(Kind::AttToBeSignedHashAlgorithmInvalid, algorithm);
}
TpmError TpmError::certificateExtensionRequirementNotMet(std::string what) {
    return TpmError(Kind::CertificateExtensionRequirementNotMet, std::move(what));
}
TpmError TpmError::certificateRequirementNotMet(std::string what) {
    return TpmError(Kind::CertificateRequirementNotMet, std::move(what));
}
// The id is kept as a 16-bit unsigned number and printed in decimal.
TpmError TpmError::pubAreaHashUnknown(std::uint16_t algorithmId) {
    return TpmError(Kind::PubAreaHashUnknown, algorithmId);
}
TpmError TpmError::publicKeyParametersMismatch(std::int64_t algorithm) {
    return TpmError(Kind::PublicKeyParametersMismatch, algorithm);
}
TpmError TpmError::signatureHashInvalid(std::int64_t algorithm) {
    return TpmError(Kind::SignatureHashInvalid, algorithm);
}

std::string TpmError::message() const {
    const TpmWords& words = tpmWordsOf(kind_);
    return std::visit(
        [&](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // A kind that carries nothing gives its message alone. CertificateRequirementNotMet
            // carrying "subject" gives "Requirements for subject certificate field are not met".
            if constexpr (std::is_same_v<T, std::monostate>)
                return words.message;
            else
                return fmt::format("{}{}{}", words.message, value, words.after);
        },
        carried_);
}

std::string TpmError::debugText() const {
    const TpmWords& words = tpmWordsOf(kind_);
    return std::visit(
        [&](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // Text is quoted through debugQuote and numbers are printed bare, as in
            // "SignatureHashInvalid(-7)".
            if constexpr (std::is_same_v<T, std::monostate>)
                return words.name;
            else if constexpr (std::is_same_v<T, std::string>)
                return fmt::format("{}({})", words.name, debugQuote(value));
            else
                return fmt::format("{}({})", words.name, value);
        },
        carried_);
}

} // namespace mirelle::webauthn
