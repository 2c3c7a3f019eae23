#include "autofill/provider/PasskeyRegistration.h"

#include <array>
#include <vector>

#include <openssl/rand.h>

#include "autofill/provider/AuthenticatorFlags.h"
#include "autofill/provider/PasskeyAssertion.h"
#include "autofill/support/Hex.h"
#include "mirelle/binding/Err.h"
#include "mirelle/binding/WebAuthnCreationResponse.h"

namespace keelfill::PasskeyRegistration {

namespace {

// A random (version 4) UUID.
std::optional<std::array<std::uint8_t, 16>> randomUuid() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return std::nullopt;
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return bytes;
}

std::string uuidText(std::span<const std::uint8_t, 16> bytes) {
    const auto digits = hex::encode(bytes, hex::Case::upper);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
}

} // namespace

std::optional<Created> create(std::string_view relyingParty,
                              std::span<const platform::CoseAlgorithmIdentifier> supportedAlgorithms,
                              bool userVerified) {
    const auto uuid = randomUuid();
    if (!uuid)
        return std::nullopt;
    std::vector<std::int64_t> algorithms(supportedAlgorithms.begin(), supportedAlgorithms.end());
    if (algorithms.empty())
        algorithms.push_back(-7);
    const auto flags =
        static_cast<std::uint8_t>(PasskeyAssertion::flags(userVerified) | AuthenticatorFlags::attestedCredentialData);
    try {
        const mirelle::WebAuthnCreationResponse response(aaguid, *uuid, relyingParty, flags, algorithms);
        Created created;
        const auto privateKey = response.getPrivateKey();
        created.privateKey = SecretString(privateKey.data(), privateKey.size());
        if (created.privateKey.empty())
            return std::nullopt;
        created.attestationObject = response.getAttestationObject();
        created.credentialId.assign(uuid->begin(), uuid->end());
        created.credentialIdText = uuidText(*uuid);
        return created;
    } catch (const mirelle::Err&) {
        return std::nullopt;
    }
}

} // namespace keelfill::PasskeyRegistration
