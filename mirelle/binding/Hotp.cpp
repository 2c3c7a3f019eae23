#include "mirelle/binding/Hotp.h"

#include "mirelle/binding/LibraryText.h"

namespace mirelle {

Hotp::Hotp(std::string_view uri) : LibraryObject(binding::handleFromUri(uri, hotp_from_uri)) {}

SecureString Hotp::to_uri(std::string_view label, std::string_view issuer) const {
    const auto labelText = binding::textArgument(label, binding::kInvalidUri);
    const auto issuerText = binding::textArgument(issuer, binding::kInvalidUri);
    return binding::takeLibraryText<SecureString>(hotp_to_uri(raw(), labelText.c_str(), issuerText.c_str()));
}

void Hotp::inc() {
    hotp_inc(raw());
}

std::string Hotp::gen() const {
    return binding::takeLibraryText(hotp_gen(raw()));
}

// A code that holds a NUL is no code; the library would see only what comes before the NUL.
bool Hotp::verify(std::string_view code) {
    if (binding::holdsNul(code))
        return false;
    return hotp_verify(raw(), std::string(code).c_str()) != 0;
}

bool Hotp::validate_current(std::string_view code) const {
    if (binding::holdsNul(code))
        return false;
    return hotp_validate_current(raw(), std::string(code).c_str()) != 0;
}

} // namespace mirelle
