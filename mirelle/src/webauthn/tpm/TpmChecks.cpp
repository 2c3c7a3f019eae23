/*
 * Runs the separate checks of a "tpm" attestation statement, each returning std::expected so the
 * first failure carries a TpmError, IoError or other Error to the caller. verify_structure yields
 * the parsed CertInfo that verify_attest consumes, and verify_cert yields the AIK's
 * SubjectPublicKeyInfo that verify_signature needs. verify_public_key parses pubArea itself and
 * compares it with the credential key. verify_extra_data recomputes the hash the TPM embedded.
 * verify_cert calls the three extension checks in turn.
 */
#include "webauthn/tpm/TpmChecks.h"

#include <algorithm>
#include <map>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "crypto/Digest.h"
#include "crypto/Verify.h"
#include "util/Utf8.h"
#include "webauthn/AuthenticatorData.h"
#include "webauthn/server/PublicKeys.h"
#include "webauthn/tpm/PublicArea.h"
#include "x509/CertificateChecks.h"

namespace mirelle::webauthn::tpm {

namespace {

// Wraps a TpmError as the unexpected branch; the Kind overload covers errors that carry no extra
// data.
std::unexpected<Error> tpmError(TpmError error) {
    return std::unexpected(Error::tpm(std::move(error)));
}
std::unexpected<Error> tpmError(TpmError::Kind kind) {
    return tpmError(TpmError(kind));
}

const char* const kSubjectAlternativeName = "Subject Alternative Name";
const char* const kExtendedKeyUsage = "Extended Key Usage";
const char* const kBasicConstraints = "Basic Constraints";

// Only a CBOR text string equal to "2.0" passes; a number or any other text fails.
bool isVersion2(const cbor::Value& ver) {
    const std::string* text = ver.asText();
    return text && *text == "2.0";
}

// The digest a TPM statement's alg names for the structures it signs: RS256 SHA-256, RS1 SHA-1.
const char* digestFor(std::int64_t alg) {
    // Only these two algorithms map to a digest, so statements with alg -7, -8 or -35 pass
    // verify_structure but get the hash errors from verify_extra_data and verify_signature.
    if (alg == -257)
        return "SHA2-256";
    if (alg == -65535)
        return "SHA1";
    return nullptr;
}

// The buffer starts at EVP_MAX_MD_SIZE and is shrunk to the length written: 32 bytes for SHA2-256,
// 20 for SHA1. Failure throws instead of returning an Error.
std::vector<std::uint8_t> digestBytes(const char* name, std::span<const std::uint8_t> data) {
    crypto::OpenSslPtr<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, name, nullptr));
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (!md || EVP_Digest(data.data(), data.size(), out.data(), &size, md.get(), nullptr) != 1)
        throw std::bad_alloc();
    out.resize(size);
    return out;
}

// The TCG attributes of one directory name, UTF8String values only, later values replacing earlier ones.
bool directoryNameNamesTpm(const X509_NAME* name) {
    // Keyed by OID text, so a repeated attribute overwrites the earlier one and the presence
    // checks below are direct lookups.
    std::map<std::string, std::string> values;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const std::string oid = x509::oidText(X509_NAME_ENTRY_get_object(entry));
        if (oid != "2.23.133.2.1" && oid != "2.23.133.2.2" && oid != "2.23.133.2.3")
            continue;
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        if (ASN1_STRING_type(value) != V_ASN1_UTF8STRING)
            continue;
        // ASN.1 string data is not NUL-terminated, so the view takes its length explicitly.
        const std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                    static_cast<std::size_t>(ASN1_STRING_length(value)));
        // Values with invalid UTF-8 are dropped as if absent, which can make the name fail the
        // presence check.
        if (firstUtf8Error(text))
            continue;
        values[oid] = std::string(text);
    }
    const auto manufacturer = values.find("2.23.133.2.1");
    if (manufacturer == values.end() || !values.contains("2.23.133.2.2") || !values.contains("2.23.133.2.3"))
        return false;
    // The manufacturer value must be "id:" plus eight characters found in the vendor table; model
    // and version only need to be present.
    const auto attribute = parse_vendor_attribute(manufacturer->second);
    return attribute && TpmVendor::try_from_bytes(attribute->vendor).has_value();
}

} // namespace

std::expected<CertInfo, Error> verify_structure(const TPM& statement) {
    // The checks run in this order, so the first failing test picks the error: a statement with
    // both a bad alg and a bad ver reports AlgorithmNotSupported.
    static constexpr std::int64_t kAlgorithms[] = {-7, -8, -35, -257, -65535};
    if (std::ranges::find(kAlgorithms, statement.alg) == std::end(kAlgorithms))
        return tpmError(TpmError::Kind::AlgorithmNotSupported);
    if (!isVersion2(statement.ver))
        return tpmError(TpmError::Kind::AttestationVersionNotSupported);
    if (!statement.x5c)
        return tpmError(TpmError::Kind::CertificateMissing);
    // Parse errors from CertInfo pass through unchanged as IoError, before the magic is looked at.
    auto info = CertInfo::from_slice(statement.certInfo);
    if (!info)
        return std::unexpected(info.error());
    if (info->magic != CertInfo::kTpmGeneratedValue)
        return tpmError(TpmError::Kind::MagicInvalid);
    return info;
}

std::expected<void, Error> verify_attest(const TPM& statement, const CertInfo& cert_info, TpmAlgId name_alg) {
    if (cert_info.type != CertInfo::kAttestCertify)
        return tpmError(TpmError::Kind::AttestationTypeInvalid);
    // name_alg comes from the caller rather than from cert_info.name_algorithm; anything but
    // SHA-256 is reported with its raw value.
    if (name_alg.value != TpmAlgId::kSha256)
        return tpmError(TpmError::pubAreaHashUnknown(name_alg.value));
    // The expected name is the two bytes 0x00 0x0B in the algorithm position, followed by the
    // 32-byte SHA-256 of the raw pubArea, 34 bytes in all; a length difference alone also counts
    // as a mismatch.
    std::vector<std::uint8_t> expected{0x00, 0x0B};
    const auto hash = crypto::sha256(statement.pubArea);
    expected.insert(expected.end(), hash.begin(), hash.end());
    if (expected != cert_info.attested_name)
        return tpmError(TpmError::Kind::AttestedNamePubAreaMismatch);
    return {};
}

std::expected<std::vector<std::uint8_t>, Error> verify_cert(const TPM& statement) {
    // x5c must be a CBOR array whose first element is a byte string; only that first certificate
    // is examined here.
    const cbor::Value::Array* x5c = statement.x5c ? statement.x5c->asArray() : nullptr;
    if (!x5c || x5c->empty() || !x5c->front().asBytes())
        return tpmError(TpmError::Kind::CertificateMissing);
    auto aik = x509::parse_leading_certificate(*x5c->front().asBytes());
    // Extensions must decode too; OpenSSL marks a certificate whose extensions it cannot read.
    if (!aik || (X509_get_extension_flags(aik->openssl()) & EXFLAG_INVALID))
        return tpmError(TpmError::Kind::CertificateParsing);
    if (aik->version() != 3)
        return tpmError(TpmError::Kind::CertificateVersionInvalid);
    if (!aik->subjectIsEmpty())
        return tpmError(TpmError::Kind::CertificateSubjectInvalid);
    if (auto checked = verify_subject_alternative_name(*aik); !checked)
        return std::unexpected(checked.error());
    if (auto checked = verify_extended_key_usage(*aik); !checked)
        return std::unexpected(checked.error());
    if (auto checked = verify_basic_constraints(*aik); !checked)
        return std::unexpected(checked.error());
    // The returned bytes are a copy, so they stay valid after aik is destroyed.
    const auto spki = aik->subjectPublicKeyInfo();
    return std::vector<std::uint8_t>(spki.begin(), spki.end());
}

std::expected<void, Error> verify_subject_alternative_name(const x509::Certificate& aik) {
    // X509_get_ext_d2i sets critical to 1 for a critical extension and 0 for a non-critical one.
    // It sets a negative value and returns null when the extension is absent or repeated.
    int critical = -1;
    GENERAL_NAMES* raw =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(aik.openssl(), NID_subject_alt_name, &critical, nullptr));
    if (!raw)
        return tpmError(TpmError::certificateExtensionRequirementNotMet(kSubjectAlternativeName));
    // Ownership is taken only after the null check, so every later return frees the list.
    std::unique_ptr<GENERAL_NAMES, void (*)(GENERAL_NAMES*)> names(raw, GENERAL_NAMES_free);
    if (critical != 1)
        return tpmError(TpmError::Kind::CertificateExtensionNotCritical);
    // Entries of other name types are skipped; one directory name with all three TCG attributes
    // and a known vendor is enough.
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_DIRNAME && directoryNameNamesTpm(name->d.directoryName))
            return {};
    }
    return tpmError(TpmError::certificateExtensionRequirementNotMet(kSubjectAlternativeName));
}

std::expected<void, Error> verify_extended_key_usage(const x509::Certificate& aik) {
    auto* raw = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(aik.openssl(), NID_ext_key_usage, nullptr, nullptr));
    if (!raw)
        return tpmError(TpmError::certificateExtensionRequirementNotMet(kExtendedKeyUsage));
    std::unique_ptr<EXTENDED_KEY_USAGE, void (*)(EXTENDED_KEY_USAGE*)> usage(raw, EXTENDED_KEY_USAGE_free);
    // Criticality of this extension is not read; any listed purpose equal to 2.23.133.8.3 passes.
    for (int i = 0; i < sk_ASN1_OBJECT_num(usage.get()); ++i)
        if (x509::oidText(sk_ASN1_OBJECT_value(usage.get(), i)) == "2.23.133.8.3")
            return {};
    return tpmError(TpmError::certificateExtensionRequirementNotMet(kExtendedKeyUsage));
}

std::expected<void, Error> verify_basic_constraints(const x509::Certificate& aik) {
    auto* raw =
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(aik.openssl(), NID_basic_constraints, nullptr, nullptr));
    if (!raw)
        return tpmError(TpmError::certificateExtensionRequirementNotMet(kBasicConstraints));
    // cA is copied before the structure is freed; path length is not consulted, so a present
    // extension with cA false passes.
    const bool ca = raw->ca != 0;
    BASIC_CONSTRAINTS_free(raw);
    if (ca)
        return tpmError(TpmError::certificateExtensionRequirementNotMet(kBasicConstraints));
    return {};
}

std::expected<void, Error> verify_public_key(const TPM& statement, const CredentialPublicKey& key) {
    // pubArea is parsed here independently of the name check in verify_attest, so a truncated area
    // fails with IoError.
    auto area = PublicArea::from_slice(statement.pubArea);
    if (!area)
        return std::unexpected(area.error());
    const auto* rsaParameters = std::get_if<PublicArea::RsaParameters>(&area->parameters);
    const auto* eccParameters = std::get_if<PublicArea::EccParameters>(&area->parameters);
    const auto* modulus = std::get_if<std::vector<std::uint8_t>>(&area->unique);
    const auto* point = std::get_if<PublicArea::EccPoint>(&area->unique);

    // The credential key's alg picks the branch; -8, -65535 and any other value fall through to
    // PubAreaMismatch at the end.
    if (key.alg == -257) {
        if (!rsaParameters || !modulus)
            return tpmError(TpmError::Kind::PubAreaMismatch);
        if (!isVersion2(statement.ver))
            return tpmError(TpmError::Kind::AttestationVersionNotSupported);
        const auto* rsa = std::get_if<CoseKeyInfo::Rsa>(&key.key_info.kind);
        // Modulus bytes must match exactly, including any leading zero bytes; the exponent and
        // key_bits of pubArea are not compared.
        if (!rsa || rsa->n != *modulus)
            return tpmError(TpmError::publicKeyParametersMismatch(-257));
        return {};
    }
    if (key.alg == -7 || key.alg == -35) {
        if (!eccParameters || !point)
            return tpmError(TpmError::Kind::PubAreaMismatch);
        // -7 selects P-256 with 32-byte coordinates and -35 selects P-384 with 48-byte ones; the
        // TPM curve and the COSE curve must both agree.
        const bool p256 = key.alg == -7;
        const auto* ec2 = std::get_if<CoseKeyInfo::EC2>(&key.key_info.kind);
        if (!ec2 || eccParameters->curve_id != (p256 ? kEccNistP256 : kEccNistP384) ||
            ec2->curve != (p256 ? cose::kCurveP256 : cose::kCurveP384))
            return tpmError(TpmError::publicKeyParametersMismatch(key.alg));
        if (std::holds_alternative<Coordinates::None>(ec2->coords.point))
            return std::unexpected(Error::other("Expected coordinates found nothing"));
        // Any coordinate form other than uncompressed leaves this null and fails with
        // PublicKeyCoordinatesMismatch.
        const auto* uncompressed = std::get_if<Coordinates::Uncompressed>(&ec2->coords.point);
        const std::size_t size = p256 ? 32 : 48;
        if (!uncompressed || uncompressed->x.size() != size || uncompressed->y.size() != size ||
            point->x.size() != size || point->y.size() != size || uncompressed->x != point->x ||
            uncompressed->y != point->y)
            return tpmError(TpmError::Kind::PublicKeyCoordinatesMismatch);
        return {};
    }
    return tpmError(TpmError::Kind::PubAreaMismatch);
}

std::expected<void, Error> verify_extra_data(const TPM& statement, std::span<const std::uint8_t> auth_data,
                                             std::span<const std::uint8_t> client_data_hash,
                                             const std::optional<std::vector<std::uint8_t>>& extra_data) {
    const char* digest = digestFor(statement.alg);
    if (!digest)
        return tpmError(TpmError::attToBeSignedHashAlgorithmInvalid(statement.alg));
    // A missing extra_data counts as a mismatch; with alg -257 the expected value is the 32-byte
    // SHA-256 of signedBytes(auth_data, client_data_hash).
    if (!extra_data || *extra_data != digestBytes(digest, signedBytes(auth_data, client_data_hash)))
        return tpmError(TpmError::Kind::AttToBeSignedMismatch);
    return {};
}

std::expected<void, Error> verify_signature(const TPM& statement, std::span<const std::uint8_t> aik_spki) {
    const char* digest = digestFor(statement.alg);
    if (!digest)
        return tpmError(TpmError::signatureHashInvalid(statement.alg));
    // The AIK key is parsed as RSA from the SPKI bytes; on failure the parser's message follows
    // the fixed prefix.
    auto key = server::rsa_public_key_from_spki(aik_spki);
    if (!key)
        return std::unexpected(Error::other("verify_signature - Invalid certificate: " + key.error()));
    // The signature covers the raw certInfo bytes, not the parsed CertInfo, hashed with the digest
    // chosen by alg.
    if (!crypto::verifyWithKey(key->get(), digest, statement.certInfo, statement.sig))
        return tpmError(TpmError::Kind::SignatureValidationFailed);
    return {};
}

} // namespace mirelle::webauthn::tpm
