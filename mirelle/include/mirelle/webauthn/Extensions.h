#pragma once

// Extension inputs of the option records: the PRF extension.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirelle::webauthn {

struct AuthenticationExtensionsPRFValues {
    std::vector<std::uint8_t> first;
    std::optional<std::vector<std::uint8_t>> second;

    friend bool operator==(const AuthenticationExtensionsPRFValues&,
                           const AuthenticationExtensionsPRFValues&) = default;
};

struct PrfExtension {
    std::optional<AuthenticationExtensionsPRFValues> eval;
    // By credential id in its text form.
    std::map<std::string, AuthenticationExtensionsPRFValues> eval_by_credential;

    friend bool operator==(const PrfExtension&, const PrfExtension&) = default;
};

struct Extensions {
    std::optional<PrfExtension> prf;

    friend bool operator==(const Extensions&, const Extensions&) = default;
};

} // namespace mirelle::webauthn
