#pragma once

// Checks of attestation certificates that tie them to the registration they attest: the AAGUID a certificate
// names must be the authenticator's, and an Android keystore certificate must describe the very key being
// registered, made for this registration.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "mirelle/webauthn/CredentialPublicKey.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/x509/Certificate.h"

namespace mirelle::webauthn::server {

// When the certificate carries the FIDO AAGUID extension (1.3.6.1.4.1.45724.1.1.4), its value must be the
// authenticator data's AAGUID.
std::expected<void, Error> checkCertificateAaguid(const x509::Certificate& certificate,
                                                  const std::array<std::uint8_t, 16>& aaguid);

// The certificate's key is the credential key; its key description (1.3.6.1.4.1.11129.2.1.17) carries the client
// data hash as challenge and does not make the key valid for all applications (a credential belongs to one
// relying party).
std::expected<void, Error> checkAndroidKeyCertificate(const x509::Certificate& certificate,
                                                      const CredentialPublicKey& credential_public_key,
                                                      std::span<const std::uint8_t> client_data_hash);

} // namespace mirelle::webauthn::server
