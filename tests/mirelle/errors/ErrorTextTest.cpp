/*
 * Pins the exact user-facing message and debug text of the webauthn Error type and of the errors
 * it wraps (credential, TPM, IO, CBOR, Base64, JSON), plus the debug text of
 * WebauthnCredentialRequestError. Each test is a table of constructed errors with expected
 * strings, checked in a loop with one comparison per string. Changing any wording or format means
 * editing the matching row. Debug text nests the inner error's debug text inside its wrapper's
 * name, as in TpmError(PubAreaHashUnknown(11)).
 */
#include <gtest/gtest.h>

#include "mirelle/webauthn/Error.h"
#include "webauthn/WebauthnCredentialRequestError.h"

using namespace mirelle::webauthn;

namespace {

using Tpm = TpmError::Kind;
using Cred = CredentialError::Kind;
using Request = WebauthnCredentialRequestError;

TEST(ErrorTexts, MessageAndDebugTextOfEachKind) {
    // Each row holds one constructed error with its expected message() and debugText().
    struct Case {
        Error error;
        std::string message;
        std::string debug;
    };
    // Notable rows: an empty certificate reason leaves a trailing space in the message. In the
    // quoting row, the message keeps the raw quotes, backslash and newline, while the debug text
    // escapes each of them. CBOR and JSON messages add " at offset N", while their debug texts
    // show message and offset as separate fields.
    const Case cases[] = {
        {Error::certificate(""), "Invalid certificate: ", "CertificateError(\"\")"},
        {Error::certificate("expired"), "Invalid certificate: expired", "CertificateError(\"expired\")"},
        {Error::version(), "Unsupported version", "Version"},
        {Error::other("Cannot proceed without auth data"), "Cannot proceed without auth data",
         "Other(\"Cannot proceed without auth data\")"},
        {Error::other("say \"hi\"\\\n"), "say \"hi\"\\\n", "Other(\"say \\\"hi\\\"\\\\\\n\")"},
        {Error::credential(CredentialError(Cred::KeyType)), "wrong key type", "CredentialError(KeyType)"},
        {Error::credential(CredentialError::other("custom")), "custom", "CredentialError(Other(\"custom\"))"},
        {Error::tpm(TpmError::pubAreaHashUnknown(11)), "PubArea's Tpm Algorithm ID 11 is not supported",
         "TpmError(PubAreaHashUnknown(11))"},
        {Error::tpm(TpmError::signatureHashInvalid(-65535)), "Signature hash not supported -65535",
         "TpmError(SignatureHashInvalid(-65535))"},
        {Error::tpm(TpmError::certificateRequirementNotMet("Subject")),
         "Requirements for Subject certificate field are not met",
         "TpmError(CertificateRequirementNotMet(\"Subject\"))"},
        {Error::io(IoError::unexpectedEof()), "failed to fill whole buffer",
         "IoError(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
        {Error::cbor(mirelle::cbor::Error::missingField("authData", 40)), "missing field `authData` at offset 40",
         "CborError(Error { message: \"missing field `authData`\", offset: 40 })"},
        {Error::base64(mirelle::codec::Base64Error(mirelle::codec::Base64Error::Kind::InvalidSymbol, 2)),
         "Invalid symbol at offset 2", "Base64Error(InvalidSymbol { offset: 2 })"},
        {Error::json(JsonError("missing field `origin`", 50)), "missing field `origin` at offset 50",
         "JsonError(Error { message: \"missing field `origin`\", offset: 50 })"},
    };
    for (const Case& c : cases) {
        // The debug text labels each failing row.
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.debugText(), c.debug);
    }
}

TEST(ErrorTexts, EveryCredentialErrorMessage) {
    // Every credential kind constructed without a custom text, with its fixed message when wrapped
    // in Error.
    const std::pair<Cred, const char*> cases[] = {
        {Cred::RequestType, "Wrong request type"},
        {Cred::Challenge, "Challenges do not match"},
        {Cred::Origin, "Wrong origin"},
        {Cred::Rp, "Wrong rp ID"},
        {Cred::UserPresentFlag, "Missing user present flag"},
        {Cred::UserVerifiedFlag, "Missing user verified flag"},
        {Cred::Extensions, "Extensions should not be present"},
        {Cred::KeyType, "wrong key type"},
        {Cred::CertificateMissing, "Certificate is missing"},
        {Cred::CertificateNotSupported, "Ecdaaa certificate is not supported"},
        {Cred::AttestationMissing, "Missing attested credential data"},
        {Cred::AttestationNotSupported, "Attestation format is not supported"},
        {Cred::AttestationSignature, "Attestation signature is invalid"},
    };
    for (const auto& [kind, message] : cases)
        EXPECT_EQ(Error::credential(CredentialError(kind)).message(), message);
    // A bare kind's debug text is just its name, with no wrapper.
    EXPECT_EQ(CredentialError(Cred::AttestationSignature).debugText(), "AttestationSignature");
}

TEST(ErrorTexts, EveryTpmErrorMessage) {
    // Kinds that carry a value are built through factory functions, and the value is written into
    // the message.
    const std::pair<TpmError, const char*> cases[] = {
        {TpmError(Tpm::AlgorithmNotSupported), "Algorithm not supported"},
        {TpmError(Tpm::AttestationVersionNotSupported), "Attestation version not supported"},
        {TpmError(Tpm::AttestedNamePubAreaMismatch), "Attested name does not match with hash of PubArea"},
        {TpmError::attToBeSignedHashAlgorithmInvalid(4), "Invalid hash algorithm for AttToBeSigned: 4"},
        {TpmError(Tpm::AttToBeSignedMismatch), "AttToBeSigned does not match with CertInfo.extra_data"},
        {TpmError(Tpm::AttestationTypeInvalid), "Attestation type is invalid"},
        {TpmError(Tpm::CertificateMissing), "Aik certificate is missing"},
        {TpmError(Tpm::CertificateParsing), "Error parsing aik certificate"},
        {TpmError(Tpm::CertificateVersionInvalid), "Certificate version is not supported. Expected v3"},
        {TpmError(Tpm::CertificateSubjectInvalid), "Certificate subject is not empty"},
        {TpmError(Tpm::CertificateExtensionNotCritical), "Certificate extension is not critical"},
        {TpmError::certificateExtensionRequirementNotMet("Subject Alternative Name"),
         "Requirements for Subject Alternative Name certificate extension are not met"},
        {TpmError::certificateRequirementNotMet("Version"), "Requirements for Version certificate field are not met"},
        {TpmError(Tpm::MagicInvalid), "CertInfo.magic is different then TPM_GENERATED_VALUE"},
        {TpmError::pubAreaHashUnknown(65535), "PubArea's Tpm Algorithm ID 65535 is not supported"},
        {TpmError(Tpm::PubAreaMismatch), "PubArea public key information does not match with CredentialPublicKey"},
        {TpmError::publicKeyParametersMismatch(-257),
         "PubArea public key parameters does not match with CredentialPublicKey with algorithm -257"},
        {TpmError(Tpm::PublicKeyCoordinatesMismatch),
         "PubArea public key coordinates does not match with EC2 CredentialPublicKey"},
        {TpmError::signatureHashInvalid(INT64_MIN), "Signature hash not supported -9223372036854775808"},
        {TpmError(Tpm::SignatureValidationFailed), "Signature validation failed"},
        {TpmError(Tpm::TpmVendorNotFound), "TPM Vendor not found"},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(Error::tpm(error).message(), message);
    // A debug text with a parameter shows the value in parentheses after the kind name; a kind
    // without one shows the name alone.
    EXPECT_EQ(TpmError::attToBeSignedHashAlgorithmInvalid(-1).debugText(), "AttToBeSignedHashAlgorithmInvalid(-1)");
    EXPECT_EQ(TpmError(Tpm::TpmVendorNotFound).debugText(), "TpmVendorNotFound");
}

TEST(ErrorTexts, RequestErrorDebugTexts) {
    struct Case {
        Request error;
        std::string debug;
    };
    // The keyFacility row shows its given kind name wrapping the text. The Base64 row expects no
    // offset in the debug text, although the error was built with offset 5.
    const Case cases[] = {
        {Request(Request::Kind::AlgorithmNotSupported), "AlgorithmNotSupported"},
        {Request(Request::Kind::UserVerificationRequired), "UserVerificationRequired"},
        {Request::rpIdHashInvalidLength(31), "RpIdHashInvalidLength(31)"},
        {Request::webauthn(Error::version()), "WebauthnError(Version)"},
        {Request::webauthn(Error::other("Invalid coordinates")), "WebauthnError(Other(\"Invalid coordinates\"))"},
        {Request::cborCodec(mirelle::cbor::Error(mirelle::cbor::Error::Code::TrailingData, 7)),
         "CborCodecError(Error { message: \"trailing data\", offset: 7 })"},
        {Request::keyFacility(Request::Kind::Ed25519PKCS8Error, {"not a PKCS#8 document"}),
         "Ed25519PKCS8Error(\"not a PKCS#8 document\")"},
        {Request::base64(mirelle::codec::Base64Error(mirelle::codec::Base64Error::Kind::InvalidLength, 5)),
         "Base64Error(InvalidLength)"},
    };
    // Only debug text is checked here, since the table has no expected messages.
    for (const Case& c : cases)
        EXPECT_EQ(c.error.debugText(), c.debug);
}

} // namespace
