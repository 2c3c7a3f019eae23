// The exported passkey functions of mirelle.h. Each one reads its arguments by the boundary's rules, calls the
// authenticator, and turns every failure, thrown ones included, into the result its caller checks for.

#include <string_view>
#include <vector>

#include "ffi/Boundary.h"
#include "ffi/PasskeyResponses.h"
#include "mirelle.h"
#include "util/Uuid.h"
#include "webauthn/WebauthnAuthenticator.h"

using mirelle::ffi::arrayArg;
using mirelle::ffi::bytesArg;
using mirelle::ffi::guard;
using mirelle::ffi::handleArg;
using mirelle::ffi::textArg;
using mirelle::webauthn::AttestationObject;
using mirelle::webauthn::AuthenticatorData;
using mirelle::webauthn::CoseAlgorithmIdentifier;
using mirelle::webauthn::WebauthnAuthenticator;

namespace {

// Where an empty byte array points, so that its data pointer is never null.
constexpr std::uint8_t kNoBytes = 0;
// What a byte getter answers for a null handle.
constexpr ByteSlice kNoSlice{nullptr, 0};

// An empty vector may have a null data(), which would look like kNoSlice, the null-handle answer.
// Pointing at kNoBytes keeps the pointer non-null with length 0, so the two stay distinct.
ByteSlice sliceOf(const std::vector<std::uint8_t>& bytes) noexcept {
    return ByteSlice{bytes.empty() ? &kNoBytes : bytes.data(), bytes.size()};
}

// A copy of a stored text for the caller (null when it holds a NUL).
template <class Text> char* copyOut(const Text& text) noexcept {
    // The view is built from data() and size(), so any stored text with those members goes through
    // newString; the SecureString key is one.
    return mirelle::ffi::newString(std::string_view(text.data(), text.size()));
}

// The caller owns the response and frees it with request_response_free. success keeps its default
// false, and authData and signature stay empty.
AuthenticatorRequestResponse* failedResponse(std::string message) {
    auto* response = new AuthenticatorRequestResponse();
    response->errorMessage = std::move(message);
    return response;
}

AuthenticatorRequestResponse* sign(std::string_view rpId, std::string_view privateKey, std::uint8_t flags,
                                   std::span<const std::uint8_t> clientDataHash) {
    // The steps run in order: authenticator data, its bytes, then a signature over those bytes and
    // the client data hash. The first step that fails ends the call with a response carrying that
    // step's error text.
    auto authData = WebauthnAuthenticator::generate_authenticator_data(rpId, flags, std::nullopt);
    if (!authData)
        return failedResponse("Error generating auth data: " + authData.error().debugText());
    auto bytes = AuthenticatorData::to_vec(std::move(*authData));
    if (!bytes)
        return failedResponse("Error converting auth data to bytes: " + bytes.error().debugText());
    auto signature = WebauthnAuthenticator::generate_signature(*bytes, clientDataHash, privateKey);
    if (!signature)
        return failedResponse("Error signing data: " + signature.error().debugText());
    // Only when all three steps succeed are the bytes and signature moved in and success set.
    auto* response = new AuthenticatorRequestResponse();
    response->authData = std::move(*bytes);
    response->signature = std::move(*signature);
    response->success = true;
    return response;
}

} // namespace

extern "C" {

AuthenticatorCreationResponse* generate_credential_creation_response(const char* aaguid, const uint8_t* credential_id,
                                                                     size_t credential_id_len, const char* rp_id,
                                                                     uint8_t flags,
                                                                     const int32_t* cose_algorithm_identifiers,
                                                                     size_t cose_algorithm_identifiers_len) noexcept {
    // Unlike the request function, this answers null for every failure, refused arguments
    // included, and gives no message.
    return guard<AuthenticatorCreationResponse*>(nullptr, [&]() -> AuthenticatorCreationResponse* {
        const std::string_view aaguidText = textArg(aaguid);
        const auto idBytes = bytesArg(credential_id, credential_id_len);
        const std::string_view rpId = textArg(rp_id);
        const auto numbers = arrayArg(cose_algorithm_identifiers, cose_algorithm_identifiers_len);
        // All arguments are read before the aaguid is parsed, so a null one is refused whatever
        // the aaguid holds. An aaguid that parseUuid does not accept gives null.
        const auto uuid = mirelle::parseUuid(aaguidText);
        if (!uuid)
            return nullptr;
        // The caller's bytes are copied into a vector, the form generate_attestation_object takes
        // here.
        const std::vector<std::uint8_t> credentialId(idBytes.begin(), idBytes.end());
        std::vector<CoseAlgorithmIdentifier> algorithms;
        algorithms.reserve(numbers.size());
        // Numbers are mapped one by one in the caller's order, so the list passed to
        // find_first_supported_algorithm keeps that order.
        for (const std::int32_t number : numbers)
            algorithms.push_back(mirelle::webauthn::coseAlgorithmFromNumber(number));

        auto algorithm = WebauthnAuthenticator::find_first_supported_algorithm(algorithms);
        if (!algorithm)
            return nullptr;
        // The private key and the attestation object come back together. The object is then
        // encoded to bytes, and a failed encoding gives null even though a key was made.
        auto created = WebauthnAuthenticator::generate_attestation_object(*algorithm, *uuid, credentialId, rpId, flags);
        if (!created)
            return nullptr;
        auto object = AttestationObject::to_bytes(std::move(created->attestation_object));
        if (!object)
            return nullptr;
        // Aggregate order matters: the private key fills privateKey and the encoded bytes fill
        // attestationObject.
        return new AuthenticatorCreationResponse{std::move(created->private_key), std::move(*object)};
    });
}

char* get_private_key_from_response(const AuthenticatorCreationResponse* response) noexcept {
    // The key text is a secret; the copy handed out should go back through mirelle_string_free,
    // which wipes it before freeing.
    return guard<char*>(nullptr, [&] { return copyOut(handleArg(response).privateKey); });
}

ByteSlice get_attestation_object_from_response(const AuthenticatorCreationResponse* response) noexcept {
    // The slice points into the response's own vector, so it is valid only until response_free. A
    // null handle gives kNoSlice, whose pointer is null.
    return guard(kNoSlice, [&] { return sliceOf(handleArg(response).attestationObject); });
}

void response_free(AuthenticatorCreationResponse* response) noexcept {
    delete response;
}

AuthenticatorRequestResponse* generate_credential_request_response(const char* rp_id, const char* private_key,
                                                                   uint8_t flags, const uint8_t* client_data_hash,
                                                                   size_t client_data_hash_len) noexcept {
    // Never null: a refused argument, like every other failure, comes back inside the response.
    try {
        const std::string_view rpId = textArg(rp_id);
        const std::string_view privateKey = textArg(private_key);
        const auto hashBytes = bytesArg(client_data_hash, client_data_hash_len);
        const std::vector<std::uint8_t> hash(hashBytes.begin(), hashBytes.end());
        return sign(rpId, privateKey, flags, hash);
    } catch (const mirelle::ffi::BadArgument& refused) {
        // Building the failure response can itself throw, so it runs in guard; null comes back
        // only when that fails too.
        return guard<AuthenticatorRequestResponse*>(
            nullptr, [&] { return failedResponse(std::string("Error reading arguments: ") + refused.what()); });
    } catch (...) {
        // Out of memory, most likely; a failed response is still owed if one can be made.
        return guard<AuthenticatorRequestResponse*>(
            nullptr, [] { return failedResponse("Error signing data: internal failure"); });
    }
}

ByteSlice get_auth_data_from_response(const AuthenticatorRequestResponse* response) noexcept {
    return guard(kNoSlice, [&] { return sliceOf(handleArg(response).authData); });
}

ByteSlice get_signature_from_response(const AuthenticatorRequestResponse* response) noexcept {
    return guard(kNoSlice, [&] { return sliceOf(handleArg(response).signature); });
}

bool is_success(const AuthenticatorRequestResponse* response) noexcept {
    // A null handle reads as not successful.
    return guard(false, [&] { return handleArg(response).success; });
}

char* get_error_message(const AuthenticatorRequestResponse* response) noexcept {
    // After a success errorMessage is empty, so the answer is an allocated empty string, not null.
    // Null means a null handle, a message holding a NUL, or no memory.
    return guard<char*>(nullptr, [&] { return copyOut(handleArg(response).errorMessage); });
}

void request_response_free(AuthenticatorRequestResponse* response) noexcept {
    delete response;
}

char* pkcs8_to_custom_private_key(const char* pkcs8) noexcept {
    return guard<char*>(nullptr, [&]() -> char* {
        // Non-UTF-8 text reaches the conversion as empty; a conversion that gives nothing answers
        // null.
        auto text = WebauthnAuthenticator::convert_pkcs8_der_to_custom_private_key(textArg(pkcs8));
        return text ? copyOut(*text) : nullptr;
    });
}

char* private_key_to_pkcs8_der(const char* private_key) noexcept {
    return guard<char*>(nullptr, [&]() -> char* {
        // As in pkcs8_to_custom_private_key: a null argument or a conversion that gives nothing
        // answers null.
        auto text = WebauthnAuthenticator::convert_private_key_to_pkcs8_der(textArg(private_key));
        return text ? copyOut(*text) : nullptr;
    });
}

} // extern "C"
