/*
 * Converts private keys between PKCS#8 text and the library's private-key text, in both
 * directions. A NUL in the input or a null from the library comes back as an empty optional, never
 * as an Err.
 */
#include "mirelle/binding/MirelleUtils.h"

#include "mirelle.h"
#include "mirelle/binding/LibraryText.h"

namespace mirelle {

std::optional<SecureString> MirelleUtils::convertPkcs8ToPrivateKey(std::string_view pkcs8String) {
    if (binding::holdsNul(pkcs8String))
        return std::nullopt;
    // Wiped when it goes out of scope, since it holds the key.
    const SecureString argument(pkcs8String);
    return binding::takeOptionalLibraryText<SecureString>(pkcs8_to_custom_private_key(argument.c_str()));
}

std::optional<SecureString> MirelleUtils::convertPrivateKeyToPkcs8(std::string_view privateKey) {
    if (binding::holdsNul(privateKey))
        return std::nullopt;
    const SecureString argument(privateKey);
    return binding::takeOptionalLibraryText<SecureString>(private_key_to_pkcs8_der(argument.c_str()));
}

} // namespace mirelle
