/*
 * Signs a passkey assertion through the library. sign checks and copies the relying party, the
 * private-key text and the client data hash, then gets a response handle or throws Err. The
 * getters copy out the authenticator data, the signature and the error message.
 */
#include "mirelle/binding/WebAuthnRequestResponse.h"

#include "mirelle/binding/Err.h"
#include "mirelle/binding/LibraryText.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle {

namespace {

AuthenticatorRequestResponse* sign(std::string_view rpId, std::uint8_t flags, std::span<const std::uint8_t> hash,
                                   std::string_view privateKey) {
    const std::vector<std::uint8_t> hashCopy(hash.begin(), hash.end());
    const auto rpIdText = binding::textArgument(rpId, binding::kInvalidParameters);
    // The private key goes through a SecureString, so its NUL-terminated copy is wiped when sign
    // returns.
    const auto keyText = binding::textArgument<SecureString>(privateKey, binding::kInvalidParameters);
    AuthenticatorRequestResponse* raw = generate_credential_request_response(rpIdText.c_str(), keyText.c_str(), flags,
                                                                             hashCopy.data(), hashCopy.size());
    // Null becomes Err Invalid parameters, so this constructor never wraps a null handle.
    if (!raw)
        throw Err(binding::kInvalidParameters);
    return raw;
}

std::vector<std::uint8_t> copy(ByteSlice slice) {
    // A slice with null data gives an empty vector, whatever its len says.
    if (!slice.data)
        return {};
    return {slice.data, slice.data + slice.len};
}

} // namespace

WebAuthnRequestResponse::WebAuthnRequestResponse(std::string_view rpId, std::uint8_t attestationFlags,
                                                 std::span<const std::uint8_t> clientDataHash,
                                                 std::string_view privateKey)
    : WebAuthnRequestResponse(sign(rpId, attestationFlags, clientDataHash, privateKey)) {}

std::vector<std::uint8_t> WebAuthnRequestResponse::getAuthData() const {
    return copy(get_auth_data_from_response(raw()));
}
std::vector<std::uint8_t> WebAuthnRequestResponse::getSignature() const {
    return copy(get_signature_from_response(raw()));
}
bool WebAuthnRequestResponse::isSuccess() const noexcept {
    return is_success(raw());
}

std::string WebAuthnRequestResponse::getErrorMessage() const {
    return binding::takeLibraryText(get_error_message(raw()));
}

} // namespace mirelle
