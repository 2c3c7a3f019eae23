#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mirelle.h"
#include "mirelle/Export.h"
#include "mirelle/binding/LibraryObject.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle {

// A counter-based one-time-password context owned by this object. Members keep the library's names.
class MIRELLE_API Hotp : public LibraryObject<mirelle_hotp, hotp_free> {
public:
    // Takes ownership of a handle from hotp_from_uri.
    explicit Hotp(mirelle_hotp* raw) noexcept : LibraryObject(raw) {}
    // Reads an "otpauth://hotp/" key URI; throws Err("InvalidUri") when it does not read or holds a NUL.
    explicit Hotp(std::string_view uri);
    Hotp() = delete;

    // The key URI, which carries the secret; an empty label writes the default one, an empty issuer none.
    // Err("InvalidUri") for a label or issuer holding a NUL.
    SecureString to_uri(std::string_view label, std::string_view issuer) const;
    void inc();
    std::string gen() const;
    // Advances the counter past a matching code.
    bool verify(std::string_view code);
    bool validate_current(std::string_view code) const;
};

} // namespace mirelle
