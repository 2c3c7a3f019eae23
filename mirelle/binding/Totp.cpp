#include "mirelle/binding/Totp.h"

#include "mirelle/binding/LibraryText.h"

namespace mirelle {

Totp::Totp(std::string_view uri) : LibraryObject(binding::handleFromUri(uri, totp_from_uri)) {}

SecureString Totp::to_uri(std::string_view label, std::string_view issuer) const {
    return binding::takeLibraryText<SecureString>(
        totp_to_uri(raw(), std::string(label).c_str(), std::string(issuer).c_str()));
}

std::string Totp::gen() const {
    return binding::takeLibraryText(totp_gen(raw()));
}

std::string Totp::gen_with(std::uint64_t elapsed) const {
    return binding::takeLibraryText(totp_gen_with(raw(), elapsed));
}

bool Totp::verify(std::string_view code) {
    return totp_verify(raw(), std::string(code).c_str()) != 0;
}

bool Totp::validate_current(std::string_view code) const {
    return totp_validate_current(raw(), std::string(code).c_str()) != 0;
}

} // namespace mirelle
