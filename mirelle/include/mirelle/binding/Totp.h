#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mirelle.h"
#include "mirelle/Export.h"
#include "mirelle/binding/LibraryObject.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle {

// A time-based one-time-password context owned by this object. Members keep the library's names.
class MIRELLE_API Totp : public LibraryObject<mirelle_totp, totp_free> {
public:
    // Takes ownership of a handle from totp_from_uri.
    explicit Totp(mirelle_totp* raw) noexcept : LibraryObject(raw) {}
    // Reads an "otpauth://totp/" key URI; throws Err("InvalidUri") when it does not read or holds a NUL.
    explicit Totp(std::string_view uri);
    Totp() = delete;

    // The key URI, which carries the secret; an empty label writes the default one, an empty issuer none.
    // Err("InvalidUri") for a label or issuer holding a NUL.
    SecureString to_uri(std::string_view label, std::string_view issuer) const;
    std::string gen() const;
    // The code of the step of the moment `elapsed` seconds ago.
    std::string gen_with(std::uint64_t elapsed) const;
    // Accepts a code once, and no code of an earlier step after it; adjusts the clock drift when the match is off
    // the current step.
    bool verify(std::string_view code);
    bool validate_current(std::string_view code) const;
};

} // namespace mirelle
