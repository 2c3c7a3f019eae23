/*
 * Verifies a registration response against the options that produced it and the page origin.
 * verify decodes the client data and the attestation object, then checks the ceremony against the
 * challenge, origin, relying-party id, cross-origin setting and verification requirement. It then
 * vets the attested key, id and algorithm, and checks the attestation statement by its format. For
 * packed, fido-u2f and android-key, the attestation certificate is stored in cert_ only when the
 * whole call succeeds, and get_cert parses it afresh on demand. When trust_anchors_ is non-empty,
 * each certificate-bearing format also checks its chain.
 */
#include "mirelle/webauthn/server/CredentialCreationVerifier.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <utility>

#include "crypto/Digest.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"
#include "mirelle/webauthn/server/SignatureChecks.h"
#include "u2f/SignedBytes.h"
#include "webauthn/AttestationObject.h"
#include "webauthn/server/AttestationCertificateChecks.h"
#include "webauthn/server/CeremonyChecks.h"
#include "webauthn/server/CredentialId.h"
#include "webauthn/server/PublicKeys.h"
#include "webauthn/tpm/TpmChecks.h"
#include "x509/CertificateChecks.h"

namespace mirelle::webauthn::server {

namespace {

// The first x5c element when the statement has an array whose first element is a byte string.
const std::vector<std::uint8_t>* attestationCertificate(const std::optional<cbor::Value>& x5c) {
    // An absent member, a member that is not an array and an empty array all yield null, which
    // each caller turns into its own certificate error.
    const cbor::Value::Array* array = x5c ? x5c->asArray() : nullptr;
    if (!array || array->empty())
        return nullptr;
    return array->front().asBytes();
}

// A certificate of the statement; one that does not read is a certificate error.
std::expected<x509::Certificate, Error> parseCertificate(const std::vector<std::uint8_t>& der) {
    auto cert = x509::parse_certificate(der);
    if (!cert)
        return std::unexpected(Error::certificate(cert.error()));
    return std::move(*cert);
}

// The statement's algorithm; a number the library does not know, or one that does not fit, is NotSupported.
CoseAlgorithmIdentifier statementAlgorithm(std::int64_t number) {
    // The range test keeps the cast from wrapping: a value such as 2^40 would otherwise narrow to
    // an unrelated 32-bit number that could name a real algorithm.
    return std::in_range<std::int32_t>(number) ? coseAlgorithmFromNumber(static_cast<std::int32_t>(number))
                                               : CoseAlgorithmIdentifier::NotSupported;
}

// The credential's algorithm must be one the options asked for; an empty list means what a browser then
// offers, ES256 and RS256.
bool algorithmRequested(const PublicKeyCredentialCreationOptions& options, std::int64_t alg) {
    // Example: with no parameters, alg -7 or -257 passes and -8 fails; with parameters holding
    // only -8, only -8 passes.
    if (options.pub_key_cred_params.empty())
        return alg == -7 || alg == -257;
    return std::ranges::any_of(options.pub_key_cred_params,
                               [&](const PublicKeyCredentialParameters& p) { return p.alg == alg; });
}

// With trust anchors, the statement's certificates must chain to one of them, each valid at the time given (now,
// unless set).
std::expected<void, Error> checkChain(const cbor::Value& x5c, std::span<const x509::Certificate> anchors,
                                      std::optional<std::chrono::system_clock::time_point> at) {
    // No anchors means no chain check at all, so only the statement signature vouches for the
    // certificate.
    if (anchors.empty())
        return {};
    std::vector<x509::Certificate> chain;
    // Expects x5c to hold an array. Every element, not only the first, must be a readable
    // certificate, and the chain keeps statement order.
    for (const auto& item : *x5c.asArray()) {
        if (!item.asBytes())
            return std::unexpected(Error::certificate("x5c holds something other than a certificate"));
        auto cert = x509::parse_certificate(*item.asBytes());
        if (!cert)
            return std::unexpected(Error::certificate(cert.error()));
        chain.push_back(std::move(*cert));
    }
    // Without a set verification time each call uses the current clock, so the same statement can
    // pass now and fail once a certificate expires.
    auto trusted = x509::verifyChain(chain, anchors, at.value_or(std::chrono::system_clock::now()));
    if (!trusted)
        return std::unexpected(Error::certificate(trusted.error()));
    return {};
}

} // namespace

CredentialCreationVerifier::CredentialCreationVerifier(PublicKeyCredential credential,
                                                       PublicKeyCredentialCreationOptions context,
                                                       std::string_view origin)
    : credential_(std::move(credential)), context_(std::move(context)), origin_(origin) {}

std::expected<CredentialCreationResult, Error> CredentialCreationVerifier::verify() {
    const auto& response = credential_.response;
    if (!response)
        return std::unexpected(Error::other("Client data must be present for verification"));
    // The decoding order decides which error a broken response reports: client data first, then
    // the attestation object.
    auto clientData = decodeClientData(response->client_data_json);
    if (!clientData)
        return std::unexpected(clientData.error());
    if (!response->attestation_object)
        return std::unexpected(Error::other("attestation object must be present for verification"));
    auto objectBytes = decodeMember(*response->attestation_object);
    if (!objectBytes)
        return std::unexpected(objectBytes.error());
    auto object = AttestationObject::from_bytes(*objectBytes);
    if (!object)
        return std::unexpected(object.error());

    if (clientData->data.type != "webauthn.create")
        return credentialFailure(CredentialError::Kind::RequestType);
    const AuthenticatorData& authData = object->auth_data;
    const auto& selection = context_.authenticator_selection;
    // Only Required demands the user-verified flag; any other requirement, or no selection at all,
    // leaves it optional.
    const bool verificationRequired =
        selection && selection->user_verification == UserVerificationRequirement::Required;
    const CeremonyExpectations expected{context_.challenge, origin_, context_.rp.id, allow_cross_origin_,
                                        verificationRequired};
    if (auto checked = checkCeremony(clientData->data, authData, expected); !checked)
        return std::unexpected(checked.error());
    // Hashes the raw client data bytes as received, since those are what the authenticator signed
    // over.
    const auto clientDataHash = crypto::sha256(clientData->bytes);
    if (!authData.attested_credential_data)
        return credentialFailure(CredentialError::Kind::AttestationMissing);
    const AttestedCredentialData& attested = *authData.attested_credential_data;
    const CredentialPublicKey& publicKey = attested.credential_public_key;
    // Only key types 1 to 3 get past this test; anything else fails before the key is examined.
    if (publicKey.key_type < 1 || publicKey.key_type > 3)
        return credentialFailure(CredentialError::Kind::KeyType);
    // A key that every assertion would refuse must not be stored: the key is read as an assertion reads it.
    if (auto usable = check_credential_public_key(publicKey); !usable)
        return std::unexpected(usable.error());
    // The relying party stores the credential under the id the client names; it must be the one the authenticator
    // attested.
    if (credential_id_bytes(credential_.id) != attested.credential_id)
        return credentialFailure("Credential id does not match the attested credential data");
    // Runs after the key checks, so a key of an unusable kind fails with that error rather than
    // this one.
    if (!algorithmRequested(context_, publicKey.alg))
        return credentialFailure("Credential algorithm is not one the options asked for");

    // The signed data of packed and android-key: the authenticator data exactly as received, then the hash.
    const auto signedData = signedBytes(object->raw_auth_data, clientDataHash);

    // A response with no statement at all fails. A statement of format none passes the branches
    // below unchecked.
    if (!object->att_stmt)
        return credentialFailure(CredentialError::Kind::AttestationNotSupported);
    // Holds the certificate DER until every check has passed, so a failing call never replaces
    // what an earlier successful call stored.
    std::optional<std::vector<std::uint8_t>> newCert;
    const auto& statement = object->att_stmt->kind;
    if (const auto* packed = std::get_if<Packed>(&statement)) {
        const auto* cert = attestationCertificate(packed->x5c);
        if (!cert)
            return credentialFailure(CredentialError::Kind::CertificateNotSupported);
        auto parsed = parseCertificate(*cert);
        if (!parsed)
            return std::unexpected(parsed.error());
        // The statement's own alg picks the verifier; an unknown alg becomes NotSupported and
        // fails as an unsupported attestation algorithm.
        if (auto ok = verify_attestation_signature(*parsed, statementAlgorithm(packed->alg), signedData, packed->sig);
            !ok)
            return std::unexpected(ok.error());
        if (auto ok = checkCertificateAaguid(*parsed, attested.aaguid); !ok)
            return std::unexpected(ok.error());
        if (auto ok = checkChain(*packed->x5c, trust_anchors_, verification_time_); !ok)
            return std::unexpected(ok.error());
        newCert = *cert;
    } else if (const auto* tpmStatement = std::get_if<TPM>(&statement)) {
        // These steps run in sequence and each depends on an earlier result: verify_structure
        // yields the certInfo that verify_attest and verify_extra_data read, and verify_cert
        // yields the key that verify_signature uses.
        auto certInfo = tpm::verify_structure(*tpmStatement);
        if (!certInfo)
            return std::unexpected(certInfo.error());
        if (auto ok = tpm::verify_attest(*tpmStatement, *certInfo, tpm::TpmAlgId::from_u16(certInfo->name_algorithm));
            !ok)
            return std::unexpected(ok.error());
        auto aikSpki = tpm::verify_cert(*tpmStatement);
        if (!aikSpki)
            return std::unexpected(aikSpki.error());
        if (auto ok = tpm::verify_public_key(*tpmStatement, publicKey); !ok)
            return std::unexpected(ok.error());
        if (auto ok =
                tpm::verify_extra_data(*tpmStatement, object->raw_auth_data, clientDataHash, certInfo->extra_data);
            !ok)
            return std::unexpected(ok.error());
        if (auto ok = tpm::verify_signature(*tpmStatement, *aikSpki); !ok)
            return std::unexpected(ok.error());
        const auto* aik = attestationCertificate(tpmStatement->x5c);
        if (auto ok = checkCertificateAaguid(*x509::parse_leading_certificate(*aik), attested.aaguid); !ok)
            return std::unexpected(ok.error());
        if (auto ok = checkChain(*tpmStatement->x5c, trust_anchors_, verification_time_); !ok)
            return std::unexpected(ok.error());
    } else if (const auto* u2f = std::get_if<FidoU2F>(&statement)) {
        const auto* cert = attestationCertificate(u2f->x5c);
        if (!cert)
            return credentialFailure(CredentialError::Kind::CertificateMissing);
        const auto* ec2 = std::get_if<CoseKeyInfo::EC2>(&publicKey.key_info.kind);
        const auto* point = ec2 ? std::get_if<Coordinates::Uncompressed>(&ec2->coords.point) : nullptr;
        // Only ES256 keys on P-256 with uncompressed 32-byte x and y are accepted; anything else
        // fails with Invalid key type before the signature is examined.
        if (publicKey.alg != -7 || !ec2 || ec2->curve != cose::kCurveP256 || !point || point->x.size() != 32 ||
            point->y.size() != 32)
            return std::unexpected(Error::other("Invalid key type"));
        // What a U2F token signs at registration, with the relying-party hash as the application.
        const auto message = u2f::registrationSignedBytes(authData.rp_id_hash, clientDataHash, attested.credential_id,
                                                          ec2->coords.to_vec());
        // The signature is always checked as ES256, and this overload parses the certificate bytes
        // itself.
        if (auto ok = verify_attestation_signature(*cert, CoseAlgorithmIdentifier::ES256, message, u2f->sig); !ok)
            return std::unexpected(ok.error());
        if (auto ok = checkChain(*u2f->x5c, trust_anchors_, verification_time_); !ok)
            return std::unexpected(ok.error());
        newCert = *cert;
    } else if (const auto* android = std::get_if<AndroidKey>(&statement)) {
        const auto* cert = attestationCertificate(android->x5c);
        if (!cert)
            return credentialFailure(CredentialError::Kind::CertificateMissing);
        auto parsed = parseCertificate(*cert);
        if (!parsed)
            return std::unexpected(parsed.error());
        if (auto ok = verify_attestation_signature(*parsed, statementAlgorithm(android->alg), signedData, android->sig);
            !ok)
            return std::unexpected(ok.error());
        // Besides the signature, the certificate's own contents are checked against the credential
        // key and the client data hash.
        if (auto ok = checkAndroidKeyCertificate(*parsed, publicKey, clientDataHash); !ok)
            return std::unexpected(ok.error());
        if (auto ok = checkChain(*android->x5c, trust_anchors_, verification_time_); !ok)
            return std::unexpected(ok.error());
        newCert = *cert;
    } else if (std::holds_alternative<AndroidSafetynet>(statement)) {
        // SafetyNet statements are refused outright, even though the attestation object parsed.
        return credentialFailure(CredentialError::Kind::AttestationNotSupported);
    }
    // "none": nothing to check.

    if (newCert)
        cert_ = std::move(newCert);
    // sign_count is returned as received so the caller can store it as the baseline that later
    // assertions must exceed, unless both stay 0.
    CredentialCreationResult result{publicKey, guid_bytes_to_string(attested.aaguid), authData.sign_count,
                                    (authData.flags & AuthenticatorData::kUserVerified) != 0};
    return result;
}

// Reparses the stored DER on every call. It fails until a successful verify with a
// certificate-bearing format, and after a TPM or none registration it still returns whatever an
// earlier call stored.
std::expected<x509::Certificate, Error> CredentialCreationVerifier::get_cert() const {
    if (!cert_)
        return std::unexpected(Error::other("certificate is missing or has not been verified yet"));
    return parseCertificate(*cert_);
}

} // namespace mirelle::webauthn::server
