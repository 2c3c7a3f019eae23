/*
 * Creates a passkey by handing a fresh random UUID, the fixed AAGUID, the relying party, the flags
 * and the algorithm list to the library. It then packs the key text, the attestation object and
 * the credential id into Created. A thrown library error and an empty key both come back as
 * nothing.
 */
#include "autofill/provider/PasskeyRegistration.h"

#include <vector>

#include "autofill/provider/AuthenticatorFlags.h"
#include "autofill/provider/PasskeyAssertion.h"
#include "autofill/support/Uuid.h"
#include "mirelle/binding/Err.h"
#include "mirelle/binding/WebAuthnCreationResponse.h"

namespace keelfill::PasskeyRegistration {

std::optional<Created> create(std::string_view relyingParty,
                              std::span<const platform::CoseAlgorithmIdentifier> supportedAlgorithms,
                              bool userVerified) {
    const auto idBytes = uuid::random();
    if (!idBytes)
        return std::nullopt;
    // The identifiers are widened to 64-bit integers for the library. An empty list becomes -7,
    // the COSE identifier of ES256.
    std::vector<std::int64_t> algorithms(supportedAlgorithms.begin(), supportedAlgorithms.end());
    if (algorithms.empty())
        algorithms.push_back(-7);
    // The assertion flags plus attested credential data, because a creation response carries the
    // new credential.
    const auto flags =
        static_cast<std::uint8_t>(PasskeyAssertion::flags(userVerified) | AuthenticatorFlags::attestedCredentialData);
    try {
        const mirelle::WebAuthnCreationResponse response(aaguid, *idBytes, relyingParty, flags, algorithms);
        Created created;
        const auto privateKey = response.getPrivateKey();
        created.privateKey = SecretString(privateKey.data(), privateKey.size());
        if (created.privateKey.empty())
            return std::nullopt;
        created.attestationObject = response.getAttestationObject();
        created.credentialId.assign(idBytes->begin(), idBytes->end());
        created.credentialIdText = uuid::text(*idBytes);
        return created;
    } catch (const mirelle::Err&) {
        return std::nullopt;
    }
}

} // namespace keelfill::PasskeyRegistration
