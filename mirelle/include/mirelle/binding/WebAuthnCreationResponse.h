#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirelle.h"
#include "mirelle/Export.h"
#include "mirelle/binding/LibraryObject.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle {

// One passkey creation: owns its library object and frees it once, when it goes away.
class MIRELLE_API WebAuthnCreationResponse : public LibraryObject<AuthenticatorCreationResponse, response_free> {
public:
    // Creates the key pair and attestation object. Throws Err "Invalid parameters" when the library refuses (an
    // AAGUID that is not a UUID, no usable algorithm, ...), an algorithm number does not fit 32 bits, or a text holds
    // a NUL.
    WebAuthnCreationResponse(std::string_view aaguid, std::span<const std::uint8_t> credentialId, std::string_view rpId,
                             std::uint8_t attestationFlags, std::span<const std::int64_t> coseAlgorithmIdentifiers);
    // Takes ownership of a handle made with the given AAGUID.
    WebAuthnCreationResponse(AuthenticatorCreationResponse* raw, std::string aaguid) noexcept
        : LibraryObject(raw), aaguid_(std::move(aaguid)) {}
    WebAuthnCreationResponse(WebAuthnCreationResponse&&) noexcept = default;
    // The AAGUID moves with the handle; moved into itself, the response keeps both (a string moved into itself
    // would not keep its text).
    WebAuthnCreationResponse& operator=(WebAuthnCreationResponse&& other) noexcept {
        if (this != &other) {
            LibraryObject::operator=(std::move(other));
            aaguid_ = std::move(other.aaguid_);
        }
        return *this;
    }

    const std::string& aaguid() const noexcept { return aaguid_; }
    // The private-key text to store with the passkey.
    SecureString getPrivateKey() const;
    std::vector<std::uint8_t> getAttestationObject() const;

private:
    std::string aaguid_;
};

} // namespace mirelle
