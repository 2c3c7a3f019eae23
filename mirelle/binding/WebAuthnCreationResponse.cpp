/*
 * Builds a passkey creation response through the library. The anonymous create checks and copies
 * every argument, then asks the library for a handle, throwing Err on any refusal. The class hands
 * out the private-key text and the attestation object as copies the caller owns.
 */
#include "mirelle/binding/WebAuthnCreationResponse.h"

#include <limits>

#include "mirelle/binding/Err.h"
#include "mirelle/binding/LibraryText.h"

namespace mirelle {

namespace {

AuthenticatorCreationResponse* create(std::string_view aaguid, std::span<const std::uint8_t> credentialId,
                                      std::string_view rpId, std::uint8_t flags,
                                      std::span<const std::int64_t> algorithms) {
    std::vector<std::int32_t> numbers;
    numbers.reserve(algorithms.size());
    // For example, 4294967289 is out of range and throws, where a plain cast to 32 bits would have
    // turned it into -7.
    for (std::int64_t alg : algorithms) {
        // A number outside 32 bits is no COSE algorithm the library knows; passing it truncated could name one.
        if (alg < std::numeric_limits<std::int32_t>::min() || alg > std::numeric_limits<std::int32_t>::max())
            throw Err(binding::kInvalidParameters);
        numbers.push_back(static_cast<std::int32_t>(alg));
    }
    const std::vector<std::uint8_t> id(credentialId.begin(), credentialId.end());
    // The texts are checked only after every algorithm, so an out-of-range algorithm and a NUL in
    // the AAGUID or relying party give the same Err.
    const auto aaguidText = binding::textArgument(aaguid, binding::kInvalidParameters);
    const auto rpIdText = binding::textArgument(rpId, binding::kInvalidParameters);
    AuthenticatorCreationResponse* raw = generate_credential_creation_response(
        aaguidText.c_str(), id.data(), id.size(), rpIdText.c_str(), flags, numbers.data(), numbers.size());
    // A null handle from the library becomes Err Invalid parameters rather than a wrapper around
    // null.
    if (!raw)
        throw Err(binding::kInvalidParameters);
    return raw;
}

} // namespace

WebAuthnCreationResponse::WebAuthnCreationResponse(std::string_view aaguid, std::span<const std::uint8_t> credentialId,
                                                   std::string_view rpId, std::uint8_t attestationFlags,
                                                   std::span<const std::int64_t> coseAlgorithmIdentifiers)
    : WebAuthnCreationResponse(create(aaguid, credentialId, rpId, attestationFlags, coseAlgorithmIdentifiers),
                               std::string(aaguid)) {}

SecureString WebAuthnCreationResponse::getPrivateKey() const {
    // takeLibraryText frees the library's copy through mirelle_string_free; the returned
    // SecureString wipes its own copy when destroyed.
    return binding::takeLibraryText<SecureString>(get_private_key_from_response(raw()));
}

std::vector<std::uint8_t> WebAuthnCreationResponse::getAttestationObject() const {
    const ByteSlice slice = get_attestation_object_from_response(raw());
    // Null data gives an empty vector; otherwise len bytes are copied, so the result does not
    // depend on the response's lifetime.
    if (!slice.data)
        return {};
    return {slice.data, slice.data + slice.len};
}

} // namespace mirelle
