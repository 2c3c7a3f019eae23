#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle.h"
#include "mirelle/Export.h"
#include "mirelle/binding/LibraryObject.h"

namespace mirelle {

// One assertion: owns its library object and frees it once, when it goes away. Ask isSuccess() first, then read
// either the authenticator data and signature or the error message.
class MIRELLE_API WebAuthnRequestResponse : public LibraryObject<AuthenticatorRequestResponse, request_response_free> {
public:
    // Signs; a failed signature is not an exception but a response whose isSuccess() is false. Throws Err
    // "Invalid parameters" when a text holds a NUL, or if the library returns no object at all.
    WebAuthnRequestResponse(std::string_view rpId, std::uint8_t attestationFlags,
                            std::span<const std::uint8_t> clientDataHash, std::string_view privateKey);
    explicit WebAuthnRequestResponse(AuthenticatorRequestResponse* raw) noexcept : LibraryObject(raw) {}

    std::vector<std::uint8_t> getAuthData() const;
    std::vector<std::uint8_t> getSignature() const;
    bool isSuccess() const noexcept;
    std::string getErrorMessage() const;
};

} // namespace mirelle
