/*
 * Mirelle: the flat C interface of the authentication library.
 *
 * Text arguments are NUL-terminated UTF-8 (text that is not valid UTF-8 counts as empty); byte arrays are
 * a pointer and a length; flags are one byte. Every returned string is new, owned by the caller and released
 * with mirelle_string_free. Byte results point into the object they came from and stay valid until that object
 * is freed. No function lets a failure unwind across this boundary.
 */
#ifndef MIRELLE_H
#define MIRELLE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MIRELLE_NOEXCEPT noexcept
extern "C" {
#else
#define MIRELLE_NOEXCEPT
#endif

/* Releases a string returned by any function of this library, overwriting it with zeros first. Null is accepted. */
void mirelle_string_free(char* text) MIRELLE_NOEXCEPT;

/* ---- Passkey authenticator ---------------------------------------------------------------------------- */

/* A view into a byte array owned by a response object; valid until that object is freed. {NULL, 0} for a null
 * handle; an empty array has a non-null data pointer and len 0. */
typedef struct ByteSlice {
    const uint8_t* data;
    size_t len;
} ByteSlice;

/* One passkey creation: the private-key text and the attestation object ("none" format). */
typedef struct AuthenticatorCreationResponse AuthenticatorCreationResponse;
/* One assertion: authenticator data and signature on success, an error message on failure. */
typedef struct AuthenticatorRequestResponse AuthenticatorRequestResponse;

/* Creates a key pair for the first usable algorithm of the list (ES384 wherever it stands, else the first of RS256,
 * EdDSA, ES256) and the attestation object for it. aaguid is a UUID text; flags go unchanged into the authenticator
 * data (bit 0x40 includes the attested credential data). Null on any failure: an aaguid that is not a UUID, an
 * empty relying-party id, a credential id longer than 65535 bytes, no usable algorithm, a null pointer with a
 * non-zero length. Free with response_free. */
AuthenticatorCreationResponse*
generate_credential_creation_response(const char* aaguid, const uint8_t* credential_id, size_t credential_id_len,
                                      const char* rp_id, uint8_t flags, const int32_t* cose_algorithm_identifiers,
                                      size_t cose_algorithm_identifiers_len) MIRELLE_NOEXCEPT;
/* A new copy of the private-key text (release with mirelle_string_free); null for a null handle. */
char* get_private_key_from_response(const AuthenticatorCreationResponse* response) MIRELLE_NOEXCEPT;
ByteSlice get_attestation_object_from_response(const AuthenticatorCreationResponse* response) MIRELLE_NOEXCEPT;
/* Releases the object and wipes the private key it holds; null is ignored. */
void response_free(AuthenticatorCreationResponse* response) MIRELLE_NOEXCEPT;

/* Signs the 37-byte authenticator data of an assertion followed by the client data hash with the key of the
 * private-key text. Never null: failures come back inside the object (is_success false, empty byte arrays, an
 * error message). An empty relying-party id fails. Free with request_response_free. */
AuthenticatorRequestResponse* generate_credential_request_response(const char* rp_id, const char* private_key,
                                                                   uint8_t flags, const uint8_t* client_data_hash,
                                                                   size_t client_data_hash_len) MIRELLE_NOEXCEPT;
ByteSlice get_auth_data_from_response(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
ByteSlice get_signature_from_response(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
/* False for a null handle. */
bool is_success(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
/* A new copy of the error message, "" after success (release with mirelle_string_free); null for a null handle. */
char* get_error_message(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
void request_response_free(AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;

/* Converts base64 of a DER PKCS#8 private key (P-256, P-384, Ed25519 or RSA) to the private-key text; null on any
 * failure. Release the result with mirelle_string_free. */
char* pkcs8_to_custom_private_key(const char* pkcs8) MIRELLE_NOEXCEPT;
/* Converts a private-key text to base64 (URL-safe, unpadded) of a DER PKCS#8 private key; null on any failure.
 * Release the result with mirelle_string_free. */
char* private_key_to_pkcs8_der(const char* private_key) MIRELLE_NOEXCEPT;

/* ---- One-time passwords (HOTP, TOTP) ------------------------------------------------------------------ */

/*
 * Contexts are read from key URIs ("otpauth://hotp/..." and "otpauth://totp/..."); a URI that does not read gives
 * null. Every handle argument must be a live handle of the matching kind (null is not accepted). Codes of the wrong
 * length or value give 0, never an error. A handle must not be used from two threads at once.
 */
typedef struct mirelle_hotp mirelle_hotp;
typedef struct mirelle_totp mirelle_totp;

mirelle_hotp* hotp_from_uri(const char* uri) MIRELLE_NOEXCEPT;
/* Releases the context and wipes its secret. */
void hotp_free(mirelle_hotp* hotp) MIRELLE_NOEXCEPT;
/* The code of the current counter; the counter is not changed. */
char* hotp_gen(const mirelle_hotp* hotp) MIRELLE_NOEXCEPT;
/* Adds 1 to the counter, wrapping to 0 after 2^64-1. */
void hotp_inc(mirelle_hotp* hotp) MIRELLE_NOEXCEPT;
/* The key URI; an empty label writes the default label "mirelle", an empty issuer writes no issuer. */
char* hotp_to_uri(const mirelle_hotp* hotp, const char* label, const char* issuer) MIRELLE_NOEXCEPT;
/* 1 when code is the current counter's code; nothing changes. */
uint8_t hotp_validate_current(const mirelle_hotp* hotp, const char* code) MIRELLE_NOEXCEPT;
/* 1 when code is the code of one of the next window counters (from the current one); the counter then moves past
 * the matching one. */
uint8_t hotp_verify(mirelle_hotp* hotp, const char* code) MIRELLE_NOEXCEPT;

mirelle_totp* totp_from_uri(const char* uri) MIRELLE_NOEXCEPT;
/* Releases the context and wipes its secret. */
void totp_free(mirelle_totp* totp) MIRELLE_NOEXCEPT;
/* The code of the current time step. */
char* totp_gen(const mirelle_totp* totp) MIRELLE_NOEXCEPT;
/* The code of the time step of the moment that many seconds ago. */
char* totp_gen_with(const mirelle_totp* totp, uint64_t elapsed) MIRELLE_NOEXCEPT;
/* The key URI; empty label and issuer as for hotp_to_uri. */
char* totp_to_uri(const mirelle_totp* totp, const char* label, const char* issuer) MIRELLE_NOEXCEPT;
/* 1 when code is the current step's code; nothing changes. */
uint8_t totp_validate_current(const mirelle_totp* totp, const char* code) MIRELLE_NOEXCEPT;
/* 1 when code is the code of the previous, current or next step; a match off the current step adjusts the clock
 * drift the context keeps. */
uint8_t totp_verify(mirelle_totp* totp, const char* code) MIRELLE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* MIRELLE_H */
