/*
 * Wraps a library signing-key handle. fromString reads a key text into one, and the getters copy
 * library strings out, the private-key text into a SecureString.
 */
#include "mirelle/binding/SigningKey.h"

#include "mirelle/binding/LibraryText.h"

namespace mirelle {

std::optional<SigningKey> SigningKey::fromString(std::string_view text) {
    if (binding::holdsNul(text))
        return std::nullopt;
    const SecureString copy(text); // NUL-terminated, and wiped: the text holds the private key
    mirelle_signing_key* raw = signing_key_from_string(copy.c_str());
    // A text the library does not read gives nothing rather than an Err.
    if (!raw)
        return std::nullopt;
    return SigningKey(raw);
}

std::string SigningKey::getKeyHandle() const {
    return binding::takeLibraryText(signing_key_get_key_handle(raw()));
}

SecureString SigningKey::toString() const {
    return binding::takeLibraryText<SecureString>(signing_key_to_string(raw()));
}

} // namespace mirelle
