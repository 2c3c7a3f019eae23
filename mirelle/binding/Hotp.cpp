#include "mirelle/binding/Hotp.h"

#include "mirelle/binding/LibraryText.h"

namespace mirelle {

Hotp::Hotp(std::string_view uri) : LibraryObject(binding::handleFromUri(uri, hotp_from_uri)) {}

SecureString Hotp::to_uri(std::string_view label, std::string_view issuer) const {
    return binding::takeLibraryText<SecureString>(
        hotp_to_uri(raw(), std::string(label).c_str(), std::string(issuer).c_str()));
}

void Hotp::inc() {
    hotp_inc(raw());
}

std::string Hotp::gen() const {
    return binding::takeLibraryText(hotp_gen(raw()));
}

bool Hotp::verify(std::string_view code) {
    return hotp_verify(raw(), std::string(code).c_str()) != 0;
}

bool Hotp::validate_current(std::string_view code) const {
    return hotp_validate_current(raw(), std::string(code).c_str()) != 0;
}

} // namespace mirelle
