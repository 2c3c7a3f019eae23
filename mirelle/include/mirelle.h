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

#ifdef __cplusplus
}
#endif

#endif /* MIRELLE_H */
