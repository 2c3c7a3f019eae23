/*
 * Wraps a TOTP handle read from a key URI. It writes the URI back with a label and issuer, makes
 * codes now or for a given elapsed value, and checks codes; each call goes to the library on the
 * held handle.
 */
#include "mirelle/binding/Totp.h"

#include "mirelle/binding/LibraryText.h"

namespace mirelle {

Totp::Totp(std::string_view uri) : LibraryObject(binding::handleFromUri(uri, totp_from_uri)) {}

SecureString Totp::to_uri(std::string_view label, std::string_view issuer) const {
    // A label or issuer holding a NUL is refused with Err InvalidUri before the library is called.
    const auto labelText = binding::textArgument(label, binding::kInvalidUri);
    const auto issuerText = binding::textArgument(issuer, binding::kInvalidUri);
    return binding::takeLibraryText<SecureString>(totp_to_uri(raw(), labelText.c_str(), issuerText.c_str()));
}

std::string Totp::gen() const {
    return binding::takeLibraryText(totp_gen(raw()));
}

std::string Totp::gen_with(std::uint64_t elapsed) const {
    return binding::takeLibraryText(totp_gen_with(raw(), elapsed));
}

// A code that holds a NUL is no code; the library would see only what comes before the NUL.
bool Totp::verify(std::string_view code) {
    if (binding::holdsNul(code))
        return false;
    // The temporary string lives until the full expression ends, so its c_str stays valid for the
    // whole call.
    return totp_verify(raw(), std::string(code).c_str()) != 0;
}

bool Totp::validate_current(std::string_view code) const {
    if (binding::holdsNul(code))
        return false;
    return totp_validate_current(raw(), std::string(code).c_str()) != 0;
}

} // namespace mirelle
