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
