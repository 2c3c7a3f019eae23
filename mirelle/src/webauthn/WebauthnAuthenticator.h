#pragma once

// The software authenticator: passkey creation (algorithm choice, key pair, authenticator data, "none" attestation
// object, private-key text), assertion signing, and the conversions between private-key texts and PKCS#8. It keeps
// no state: every operation is a function of its arguments and the operating system's random source.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle/util/SecureBytes.h"
#include "mirelle/webauthn/CoseAlgorithmIdentifier.h"
#include "mirelle/webauthn/PublicKeyCredential.h"
#include "mirelle/webauthn/PublicKeyCredentialCreationOptions.h"
#include "mirelle/webauthn/PublicKeyCredentialRequestOptions.h"
#include "util/Uuid.h"
#include "webauthn/AttestationObject.h"
#include "webauthn/AuthenticatorData.h"
#include "webauthn/WebauthnCredentialRequestError.h"

namespace mirelle::webauthn {

class WebauthnAuthenticator {
public:
    template <class T> using Result = std::expected<T, WebauthnCredentialRequestError>;

    // What a creation gives: the attestation object, the private-key text to store, and the public key as DER
    // SubjectPublicKeyInfo.
    struct CreatedCredential {
        AttestationObject attestation_object;
        SecureString private_key;
        std::vector<std::uint8_t> public_key_der;
    };

    // ES384 wherever it stands in the list; otherwise the first of RSA, Ed25519 and ES256 in list order. RS1 is
    // never chosen. An empty list, or one of only RS1 and NotSupported, is AlgorithmNotSupported.
    static Result<CoseAlgorithmIdentifier>
    find_first_supported_algorithm(std::span<const CoseAlgorithmIdentifier> algs);

    // Generates a key pair for alg and builds the attestation object of format "none" around it. The attested
    // credential data (AAGUID, credential id, COSE key) is included when flags has bit 0x40. A credential id longer
    // than the authenticator data's 2-byte length field can say is refused before any key is made.
    static Result<CreatedCredential> generate_attestation_object(CoseAlgorithmIdentifier alg, const UuidBytes& aaguid,
                                                                 std::span<const std::uint8_t> credential_id,
                                                                 std::string_view rp_id, std::uint8_t flags);

    // rp_id_hash = SHA-256 of the relying-party id, flags unchanged, counter 0, no extensions. An empty relying-party
    // id is refused (RpIdOrOriginRequired): a credential or assertion bound to no relying party is no success.
    static Result<AuthenticatorData> generate_authenticator_data(std::string_view rp_id, std::uint8_t flags,
                                                                 std::optional<AttestedCredentialData> attested);

    // Signs the authenticator data followed by the client data hash with the key of a private-key text.
    static Result<std::vector<std::uint8_t>> generate_signature(std::span<const std::uint8_t> auth_data,
                                                                std::span<const std::uint8_t> client_data_hash,
                                                                std::string_view private_key);

    // A whole registration answered from a relying party's options: the credential with its client data
    // ("webauthn.create"), attestation object and authenticator data, plus what the caller keeps of the new key.
    struct CreationResponse {
        PublicKeyCredentialRaw credential;
        SecureString private_key;
        std::vector<std::uint8_t> public_key_der;
        CoseAlgorithmIdentifier algorithm;
    };
    // Refuses when the options require user verification and flags lack 0x04 (UserVerificationRequired). The
    // relying-party id is the options' own, else the one the origin stands for (neither: RpIdOrOriginRequired).
    // The client data's origin is the origin when given, else the relying-party id.
    static Result<CreationResponse>
    generate_credential_creation_response(const PublicKeyCredentialCreationOptions& options, const UuidBytes& aaguid,
                                          std::span<const std::uint8_t> credential_id,
                                          std::optional<std::string_view> origin, std::uint8_t flags);

    // A whole assertion answered from a relying party's options: client data ("webauthn.get"), authenticator data
    // and the signature over them, with the user handle passed in. Same checks as the creation above.
    static Result<PublicKeyCredentialRaw> generate_credential_request_response(
        std::span<const std::uint8_t> credential_id, std::uint8_t flags,
        const PublicKeyCredentialRequestOptions& options, std::optional<std::string_view> origin,
        std::optional<std::vector<std::uint8_t>> user_handle, std::string_view private_key);

    // Private-key text to the PKCS#8 text of the same key (URL-safe base64 without padding of the DER).
    static Result<SecureString> convert_private_key_to_pkcs8_der(std::string_view private_key);
    // PKCS#8 text (either alphabet, padding optional) of a P-256, P-384, Ed25519 or RSA key to the private-key text.
    static Result<SecureString> convert_pkcs8_der_to_custom_private_key(std::string_view pkcs8);
};

} // namespace mirelle::webauthn
