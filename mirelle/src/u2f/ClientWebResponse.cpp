/*
 * Wraps the client's register and sign results into web responses carrying the request id and
 * either the answer data or a ClientError. Failures never leave these functions as errors;
 * failed() turns each one into error data whose code and type depend on the error kind.
 */
#include "u2f/ClientWebResponse.h"

#include "u2f/Client.h"

namespace mirelle::u2f::client::client {

using error::Error;
using namespace proto::web_message;

namespace {

constexpr std::uint8_t kOtherError = 1;
constexpr std::uint8_t kBadRequest = 2;

// Any request type other than Register maps to Sign.
U2fResponseType responseTypeOf(U2fRequestType type) {
    return type == U2fRequestType::Register ? U2fResponseType::Register : U2fResponseType::Sign;
}

U2fResponse failed(const U2fRequest& request, const Error& error) {
    U2fResponse response;
    response.request_id = request.request_id;
    // Register and Sign kinds fix the response type to their own operation and report code 2;
    // every other kind reports code 1 under the type the request named.
    switch (error.kind()) {
    case Error::Kind::Register:
        response.type = U2fResponseType::Register;
        response.response_data = ClientError{kBadRequest, error.message()};
        break;
    case Error::Kind::Sign:
        response.type = U2fResponseType::Sign;
        response.response_data = ClientError{kBadRequest, error.message()};
        break;
    default:
        response.type = responseTypeOf(request.type);
        response.response_data = ClientError{kOtherError, error.message()};
        break;
    }
    return response;
}

} // namespace

std::string ClientWebResponse::to_json() const {
    auto json = response.to_json();
    return json ? std::move(*json) : std::string(kUnwritableResponseJson);
}

ClientWebResponse answer_register(const U2fRequest& request, const std::string& origin,
                                  std::span<const std::uint8_t> attestationCertificate,
                                  std::span<const std::uint8_t> attestationPrivateKey) {
    auto answer = register_(request, origin, attestationCertificate, attestationPrivateKey);
    if (!answer)
        return ClientWebResponse{failed(request, answer.error()), std::nullopt};
    U2fResponse response;
    // The type follows the request's declared type, so a register answer to a request typed
    // otherwise is labelled Sign.
    response.type = responseTypeOf(request.type);
    response.request_id = request.request_id;
    response.response_data = std::move(answer->response);
    return ClientWebResponse{std::move(response), std::move(answer->key)};
}

ClientWebResponse answer_sign(const U2fRequest& request, const SigningKey& key, const std::string& origin,
                              std::uint32_t counter, bool userPresence) {
    auto answer = sign(request, key, origin, counter, userPresence);
    if (!answer)
        return ClientWebResponse{failed(request, answer.error()), std::nullopt};
    U2fResponse response;
    response.type = responseTypeOf(request.type);
    response.request_id = request.request_id;
    response.response_data = std::move(*answer);
    // Signing creates no key, so signing_key stays empty.
    return ClientWebResponse{std::move(response), std::nullopt};
}

} // namespace mirelle::u2f::client::client
