/*
 * Answers JavaScript-API register and sign requests by acting as the client in front of the
 * software token. Each answer resolves the application identifier against the origin and hashes it
 * into the application parameter. It then builds the client data JSON and hashes that into the
 * challenge before calling the token with raw messages. The token's raw answer is written as a
 * response frame, status word included, and sent base64url without padding next to the same client
 * JSON text.
 */
#include "u2f/Client.h"

#include <algorithm>

#include "codec/Base64.h"
#include "crypto/Digest.h"
#include "u2f/AppId.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"
#include "u2f/Token.h"
#include "util/TextBytes.h"

namespace mirelle::u2f::client::client {

using error::Error;
using namespace proto::web_message;
namespace raw = proto::raw_message;
namespace apdu = proto::raw_message::apdu;

namespace {

constexpr std::string_view kVersion = "U2F_V2";

std::string base64Url(std::span<const std::uint8_t> bytes) {
    return codec::base64Encode(bytes, codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
}

// The response message and its status word, as the answer carries them.
std::vector<std::uint8_t> frameBytes(const apdu::Response& frame) {
    std::vector<std::uint8_t> out;
    frame.write_to(out);
    return out;
}

} // namespace

error::Result<RegisterAnswer> register_(const U2fRequest& request, const std::string& origin,
                                        std::span<const std::uint8_t> attestationCertificate,
                                        std::span<const std::uint8_t> attestationPrivateKey) {
    auto appId = resolve_app_id(request.app_id, origin);
    if (!appId)
        return error::fail(Error::Register(appId.error()));
    // The application parameter is the SHA-256 of the resolved identifier's bytes, so any change
    // to the appId text changes it.
    const auto application = crypto::sha256(bytesOf(*appId));

    const auto* data = std::get_if<U2fRegisterRequest>(&request.data);
    if (!data)
        return error::fail(Error::Generic("Unexpected Sign request during registration"));
    // Only the first entry whose version is exactly U2F_V2 is used; later matches and other
    // versions are ignored.
    const auto entry = std::find_if(data->register_requests.begin(), data->register_requests.end(),
                                    [](const RegisterRequest& r) { return r.version == kVersion; });
    if (entry == data->register_requests.end())
        return error::fail(Error::Register("At least one Registration request V2 must be used"));

    const ClientData clientData{ClientDataType::FinishEnrollment, entry->challenge, *appId, std::nullopt};
    auto clientJson = clientData.to_json();
    if (!clientJson)
        return error::fail(Error::Json(clientJson.error()));
    // The token signs the hash of exactly the JSON text sent back in client_data, so that text
    // must not be rebuilt between the two uses.
    const auto challenge = crypto::sha256(bytesOf(*clientJson));

    auto registered =
        token::register_(raw::RegisterRequest{challenge, application}, attestationCertificate, attestationPrivateKey);
    if (!registered)
        return error::fail(registered.error());

    RegisterAnswer answer;
    answer.response.version = std::string(kVersion);
    // frameBytes appends the status word, so the registration data ends with 0x90 0x00 after the
    // token's message.
    answer.response.registration_data = base64Url(frameBytes(registered->response.into_apdu()));
    answer.response.client_data = base64Url(bytesOf(*clientJson));
    answer.key = std::move(registered->key);
    return answer;
}

error::Result<U2fSignResponse> sign(const U2fRequest& request, const SigningKey& key, const std::string& origin,
                                    std::uint32_t counter, bool userPresence) {
    auto appId = resolve_app_id(request.app_id, origin);
    if (!appId)
        return error::fail(Error::Sign(appId.error()));
    const auto application = crypto::sha256(bytesOf(*appId));

    const auto* data = std::get_if<U2fSignRequest>(&request.data);
    if (!data)
        return error::fail(Error::Generic("Unexpected Register request while signing"));

    const ClientData clientData{ClientDataType::GetAssertion, data->challenge, *appId, std::nullopt};
    auto clientJson = clientData.to_json();
    if (!clientJson)
        return error::fail(Error::Json(clientJson.error()));
    const auto challenge = crypto::sha256(bytesOf(*clientJson));

    raw::AuthenticateRequest command;
    command.control = raw::kControlDontEnforce; // the reported presence is the caller's decision
    command.challenge = challenge;
    command.application = application;
    // One length byte: longer handles cannot travel, and no key the token made has one (the token refuses them).
    command.key_handle_length = static_cast<std::uint8_t>(key.key_handle.size() & 0xFF);
    command.key_handle.assign(key.key_handle.begin(), key.key_handle.end());
    // Through the frame, so the token reads the handle as it would off the wire.
    auto rawRequest = raw::AuthenticateRequest::from_apdu(command.into_apdu());
    if (!rawRequest)
        return error::fail(rawRequest.error());

    auto signed_ = token::sign(*rawRequest, key, counter, userPresence);
    if (!signed_)
        return error::fail(signed_.error());

    U2fSignResponse response;
    // The handle is echoed from the caller's key, not taken from the token's answer.
    response.key_handle = key.key_handle;
    response.signature_data = base64Url(frameBytes(signed_->into_apdu()));
    response.client_data = base64Url(bytesOf(*clientJson));
    return response;
}

} // namespace mirelle::u2f::client::client
