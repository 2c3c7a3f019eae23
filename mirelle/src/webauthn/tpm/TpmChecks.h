#pragma once

// The checks of a "tpm" attestation statement: its structure, the TPM's attestation of the credential key, the
// attestation identity key (AIK) certificate, the binding to the registration, and the TPM's signature.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/x509/Certificate.h"
#include "webauthn/TPM.h"
#include "webauthn/tpm/CertInfo.h"
#include "webauthn/tpm/TpmIdentifiers.h"

namespace mirelle::webauthn::tpm {

// alg one of -7, -8, -35, -257, -65535; ver the text "2.0"; x5c present; certInfo parsed, with the TPM's magic.
std::expected<CertInfo, Error> verify_structure(const TPM& statement);
// certInfo certifies a key (TPM_ST_ATTEST_CERTIFY) whose name is SHA-256 of pubArea.
std::expected<void, Error> verify_attest(const TPM& statement, const CertInfo& cert_info, TpmAlgId name_alg);
// The AIK certificate (first of x5c): v3, empty subject, the TCG subject alternative name, extended key usage and
// basic constraints. Returns its SubjectPublicKeyInfo.
std::expected<std::vector<std::uint8_t>, Error> verify_cert(const TPM& statement);
// pubArea holds the same key as the attested credential data.
std::expected<void, Error> verify_public_key(const TPM& statement, const CredentialPublicKey& credential_public_key);
// extraData is the hash (by alg) of the authenticator data followed by the client data hash.
std::expected<void, Error> verify_extra_data(const TPM& statement, std::span<const std::uint8_t> auth_data,
                                             std::span<const std::uint8_t> client_data_hash,
                                             const std::optional<std::vector<std::uint8_t>>& extra_data);
// sig is the AIK's RSASSA-PKCS1-v1_5 signature over certInfo.
std::expected<void, Error> verify_signature(const TPM& statement, std::span<const std::uint8_t> aik_spki);

std::expected<void, Error> verify_subject_alternative_name(const x509::Certificate& aik);
std::expected<void, Error> verify_extended_key_usage(const x509::Certificate& aik);
std::expected<void, Error> verify_basic_constraints(const x509::Certificate& aik);

} // namespace mirelle::webauthn::tpm
