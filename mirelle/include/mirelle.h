/*
 * Mirelle: the flat C interface of the authentication library.
 *
 * Text arguments are NUL-terminated UTF-8 (text that is not valid UTF-8 counts as empty); byte arrays are
 * a pointer and a length (with length 0 the pointer is not read); flags are one byte. Every returned string is new,
 * owned by the caller and released with mirelle_string_free. Byte results point into the object they came from and
 * stay valid until that object is freed. No function lets a failure unwind across this boundary.
 *
 * Handles and texts must not be null. Every function still answers a null handle, a null text, or a null pointer
 * with a non-zero length the same way, without reading it: with its failure result (null, 0, false, {NULL, 0}, or
 * for generate_credential_request_response a failed response). The free functions and hotp_inc ignore null.
 */
#ifndef MIRELLE_H
#define MIRELLE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "mirelle/Export.h"

#ifdef __cplusplus
#define MIRELLE_NOEXCEPT noexcept
extern "C" {
#else
#define MIRELLE_NOEXCEPT
#endif

/* Releases a string returned by any function of this library, overwriting it with zeros first. Null is accepted. */
MIRELLE_API void mirelle_string_free(char* text) MIRELLE_NOEXCEPT;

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
MIRELLE_API AuthenticatorCreationResponse*
generate_credential_creation_response(const char* aaguid, const uint8_t* credential_id, size_t credential_id_len,
                                      const char* rp_id, uint8_t flags, const int32_t* cose_algorithm_identifiers,
                                      size_t cose_algorithm_identifiers_len) MIRELLE_NOEXCEPT;
/* A new copy of the private-key text (release with mirelle_string_free); null for a null handle. */
MIRELLE_API char* get_private_key_from_response(const AuthenticatorCreationResponse* response) MIRELLE_NOEXCEPT;
MIRELLE_API ByteSlice get_attestation_object_from_response(const AuthenticatorCreationResponse* response)
    MIRELLE_NOEXCEPT;
/* Releases the object and wipes the private key it holds; null is ignored. */
MIRELLE_API void response_free(AuthenticatorCreationResponse* response) MIRELLE_NOEXCEPT;

/* Signs the 37-byte authenticator data of an assertion followed by the client data hash with the key of the
 * private-key text. Never null: failures come back inside the object (is_success false, empty byte arrays, an
 * error message), a null text or a null hash with a non-zero length too. An empty relying-party id fails. Free with
 * request_response_free. */
MIRELLE_API AuthenticatorRequestResponse*
generate_credential_request_response(const char* rp_id, const char* private_key, uint8_t flags,
                                     const uint8_t* client_data_hash, size_t client_data_hash_len) MIRELLE_NOEXCEPT;
MIRELLE_API ByteSlice get_auth_data_from_response(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
MIRELLE_API ByteSlice get_signature_from_response(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
/* False for a null handle. */
MIRELLE_API bool is_success(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
/* A new copy of the error message, "" after success (release with mirelle_string_free); null for a null handle. */
MIRELLE_API char* get_error_message(const AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;
MIRELLE_API void request_response_free(AuthenticatorRequestResponse* response) MIRELLE_NOEXCEPT;

/* Converts base64 of a DER PKCS#8 private key (P-256, P-384, Ed25519 or RSA) to the private-key text; null on any
 * failure. Release the result with mirelle_string_free. */
MIRELLE_API char* pkcs8_to_custom_private_key(const char* pkcs8) MIRELLE_NOEXCEPT;
/* Converts a private-key text to base64 (URL-safe, unpadded) of a DER PKCS#8 private key; null on any failure.
 * Release the result with mirelle_string_free. */
MIRELLE_API char* private_key_to_pkcs8_der(const char* private_key) MIRELLE_NOEXCEPT;

/* ---- One-time passwords (HOTP, TOTP) ------------------------------------------------------------------ */

/*
 * Contexts are read from key URIs ("otpauth://hotp/..." and "otpauth://totp/..."); a URI that does not read gives
 * null. Every handle argument must be a live handle of the matching kind. Codes of the wrong length or value give 0,
 * never an error. A handle must not be used from two threads at once.
 */
typedef struct mirelle_hotp mirelle_hotp;
typedef struct mirelle_totp mirelle_totp;

MIRELLE_API mirelle_hotp* hotp_from_uri(const char* uri) MIRELLE_NOEXCEPT;
/* Releases the context and wipes its secret. */
MIRELLE_API void hotp_free(mirelle_hotp* hotp) MIRELLE_NOEXCEPT;
/* The code of the current counter; the counter is not changed. */
MIRELLE_API char* hotp_gen(const mirelle_hotp* hotp) MIRELLE_NOEXCEPT;
/* Adds 1 to the counter, wrapping to 0 after 2^64-1. */
MIRELLE_API void hotp_inc(mirelle_hotp* hotp) MIRELLE_NOEXCEPT;
/* The key URI; an empty label writes the default label "mirelle", an empty issuer writes no issuer. */
MIRELLE_API char* hotp_to_uri(const mirelle_hotp* hotp, const char* label, const char* issuer) MIRELLE_NOEXCEPT;
/* 1 when code is the current counter's code; nothing changes. */
MIRELLE_API uint8_t hotp_validate_current(const mirelle_hotp* hotp, const char* code) MIRELLE_NOEXCEPT;
/* 1 when code is the code of one of the next window counters (from the current one); the counter then moves past
 * the matching one. */
MIRELLE_API uint8_t hotp_verify(mirelle_hotp* hotp, const char* code) MIRELLE_NOEXCEPT;

MIRELLE_API mirelle_totp* totp_from_uri(const char* uri) MIRELLE_NOEXCEPT;
/* Releases the context and wipes its secret. */
MIRELLE_API void totp_free(mirelle_totp* totp) MIRELLE_NOEXCEPT;
/* The code of the current time step. */
MIRELLE_API char* totp_gen(const mirelle_totp* totp) MIRELLE_NOEXCEPT;
/* The code of the time step of the moment that many seconds ago. */
MIRELLE_API char* totp_gen_with(const mirelle_totp* totp, uint64_t elapsed) MIRELLE_NOEXCEPT;
/* The key URI; empty label and issuer as for hotp_to_uri. */
MIRELLE_API char* totp_to_uri(const mirelle_totp* totp, const char* label, const char* issuer) MIRELLE_NOEXCEPT;
/* 1 when code is the current step's code; nothing changes. */
MIRELLE_API uint8_t totp_validate_current(const mirelle_totp* totp, const char* code) MIRELLE_NOEXCEPT;
/* 1 when code is the code of the previous, current or next step and of a step later than the last one this context
 * accepted: a code is good once, and no older code after it. A match off the current step adjusts the clock drift
 * the context keeps. */
MIRELLE_API uint8_t totp_verify(mirelle_totp* totp, const char* code) MIRELLE_NOEXCEPT;

/* ---- FIDO U2F client with a software token ------------------------------------------------------------- */

/*
 * A U2F JavaScript-API request (JSON) is read into a request handle and answered by the library's software token;
 * the answer is a response handle holding the response JSON and, after a registration, the new signing key. The
 * caller stores the signing-key text and the signature counter and hands them back for later sign requests.
 * Answering never fails outright: failures come back as error data ("errorCode" 2 for a bad request, 1 otherwise)
 * in the response JSON. The appId of a request is used only when the origin may use it (the origin itself, or an
 * https URL of the origin's host); a signing key signs only for the application it was registered for.
 * Every handle argument must be a live handle of the matching kind. A handle must not be used from two threads at
 * once.
 */
typedef struct mirelle_web_request mirelle_web_request;
typedef struct mirelle_web_response mirelle_web_response;
typedef struct mirelle_signing_key mirelle_signing_key;

/* Reads a request; null when the text does not read (or is null), after printing "Unable to create web request
 * from json: ", the reason and a line feed to standard output. */
MIRELLE_API mirelle_web_request* web_request_from_json(const char* json) MIRELLE_NOEXCEPT;
MIRELLE_API void web_request_free(mirelle_web_request* request) MIRELLE_NOEXCEPT;
/* 1 when the request's "type" is "u2f_register_request" ("u2f_sign_request"), else 0. */
MIRELLE_API uint8_t web_request_is_register(const mirelle_web_request* request) MIRELLE_NOEXCEPT;
MIRELLE_API uint8_t web_request_is_sign(const mirelle_web_request* request) MIRELLE_NOEXCEPT;
/* The request's "appId"; null when it has none, or when it holds a NUL (a JSON escape can put one there), which a C
 * string cannot carry. */
MIRELLE_API char* web_request_origin(const mirelle_web_request* request) MIRELLE_NOEXCEPT;
/* The request's "timeoutSeconds", or 60 when absent. */
MIRELLE_API uint64_t web_request_timeout(const mirelle_web_request* request) MIRELLE_NOEXCEPT;
/* For sign data: the "keyHandle" of the first registered key whose "appId" equals origin; null when none matches,
 * when that key handle holds a NUL, and for register data. */
MIRELLE_API char* web_request_key_handle(const mirelle_web_request* request, const char* origin) MIRELLE_NOEXCEPT;
/* Registers a new key for the request (its first "U2F_V2" entry) with the attestation certificate (DER) and the
 * attestation private key (DER PKCS#8, P-256). Never null for arguments that may be read. Free with
 * client_web_response_free. */
MIRELLE_API mirelle_web_response* web_request_register(const mirelle_web_request* request, const char* origin,
                                                       const uint8_t* attestation_cert, size_t attestation_cert_len,
                                                       const uint8_t* attestation_key,
                                                       size_t attestation_key_len) MIRELLE_NOEXCEPT;
/* Signs the request's challenge with the signing key (which stays the caller's), reporting the given counter and
 * user presence. Never null for arguments that may be read. Free with client_web_response_free. */
MIRELLE_API mirelle_web_response* web_request_sign(const mirelle_web_request* request,
                                                   const mirelle_signing_key* signing_key, const char* origin,
                                                   uint32_t counter, uint8_t user_presence) MIRELLE_NOEXCEPT;

/* The response as JSON. */
MIRELLE_API char* client_web_response_to_json(const mirelle_web_response* response) MIRELLE_NOEXCEPT;
/* Moves the new signing key out of the response (free it with signing_key_free); null when the response holds
 * none (a sign response, a failed registration, or a second call). */
MIRELLE_API mirelle_signing_key* client_web_response_signing_key(mirelle_web_response* response) MIRELLE_NOEXCEPT;
/* Releases the response and wipes any signing key still in it. */
MIRELLE_API void client_web_response_free(mirelle_web_response* response) MIRELLE_NOEXCEPT;

/* The signing-key text: the key handle, ".", base64url (no padding) of the DER PKCS#8 private key. It carries the
 * private key; release it with mirelle_string_free, which wipes it. */
MIRELLE_API char* signing_key_to_string(const mirelle_signing_key* signing_key) MIRELLE_NOEXCEPT;
/* Reads a signing-key text; null when it is not UTF-8, has no "." or its key part is not base64url. The key bytes
 * are examined only when they sign. */
MIRELLE_API mirelle_signing_key* signing_key_from_string(const char* text) MIRELLE_NOEXCEPT;
MIRELLE_API char* signing_key_get_key_handle(const mirelle_signing_key* signing_key) MIRELLE_NOEXCEPT;
/* Releases the key and wipes it. */
MIRELLE_API void signing_key_free(mirelle_signing_key* signing_key) MIRELLE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* MIRELLE_H */
