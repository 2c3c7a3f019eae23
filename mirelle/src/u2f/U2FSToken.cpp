/*
 * Routes raw U2F command frames by their instruction byte to the version, register and
 * authenticate handlers, and turns every outcome into a response frame. Register asks for user
 * presence first, then builds the credential through register_ and saves its key in the store.
 * Authenticate checks the handle against the application, loads the key, draws a counter value and
 * lets sign judge presence. An error that carries a status word keeps it, and any other error maps
 * to kSwWrongLength.
 */
#include "u2f/U2FSToken.h"

#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"
#include "u2f/Token.h"
#include "u2f/VersionMessages.h"
#include "util/Utf8.h"

namespace mirelle::u2f::client::token {

using error::Error;
namespace raw = proto::raw_message;
namespace apdu = proto::raw_message::apdu;

namespace {

apdu::Response statusOnly(std::uint16_t status) {
    return apdu::Response{std::nullopt, status};
}

// A status word the token meant stays that status word; any other failure is a wrong-length answer.
apdu::Response failureFrame(const Error& error) {
    // An error with no status word, such as the failed save in registerFrame, therefore answers
    // kSwWrongLength.
    return statusOnly(error.statusWord().value_or(apdu::kSwWrongLength));
}

} // namespace

U2FSToken::U2FSToken(std::shared_ptr<KeyStore> store, std::shared_ptr<UserPresence> presence, std::uint32_t counter)
    : store_(std::move(store)), presence_(std::move(presence)), counter_(counter) {}

apdu::Response U2FSToken::handle_apdu_request(const apdu::Request& frame) {
    return handle_apdu_request_with_timeout(frame, kDefaultTimeout);
}

apdu::Response U2FSToken::handle_apdu_request_with_timeout(const apdu::Request& frame,
                                                           std::chrono::milliseconds timeout) {
    switch (frame.ins) {
    case 3: {
        auto request = raw::VersionRequest::from_apdu(frame);
        if (!request)
            return failureFrame(request.error());
        return raw::VersionResponse{"U2F_V2"}.into_apdu();
    }
    case 1:
        return registerFrame(frame, timeout);
    case 2:
        return authenticateFrame(frame, timeout);
    default:
        // Instruction 0x50 answers kSwInsNotSupported, while 0x00 and 0xC0, which fall outside
        // that range, answer kSwCommandNotAllowed.
        return statusOnly(frame.ins >= 0x40 && frame.ins <= 0xBF ? apdu::kSwInsNotSupported
                                                                 : apdu::kSwCommandNotAllowed);
    }
}

apdu::Response U2FSToken::registerFrame(const apdu::Request& frame, std::chrono::milliseconds timeout) {
    auto request = raw::RegisterRequest::from_apdu(frame);
    if (!request)
        return failureFrame(request.error());
    // Presence is asked only after the request parses, so a malformed frame never prompts the
    // user, and before any key is made.
    if (!presence_->check_user_presence(timeout))
        return statusOnly(apdu::kSwConditionsNotSatisfied);
    const std::vector<std::uint8_t> certificate = store_->attestation_certificate();
    const SecureBytes attestationKey = store_->attestation_private_key();
    auto registered = register_(*request, certificate, attestationKey);
    if (!registered)
        return failureFrame(registered.error());
    // The response is returned only after the key is saved, so a caller never receives a handle
    // whose key the store lacks.
    if (!store_->save_key(registered->key.key_handle, registered->key.private_key))
        return failureFrame(Error::Generic("U2F Register: Unable to save private key"));
    return registered->response.into_apdu();
}

apdu::Response U2FSToken::authenticateFrame(const apdu::Request& frame, std::chrono::milliseconds timeout) {
    auto request = raw::AuthenticateRequest::from_apdu(frame);
    if (!request)
        return failureFrame(request.error());
    const std::string keyHandle = utf8Lossy(
        std::string_view(reinterpret_cast<const char*>(request->key_handle.data()), request->key_handle.size()));
    // A handle made for another application is as unknown here as one never made: a site may neither use nor
    // probe another site's credentials.
    if (!key_handle_names_application(keyHandle, request->application))
        return statusOnly(apdu::kSwWrongData);
    std::optional<SecureBytes> privateKey = store_->find_key(keyHandle);
    if (!privateKey)
        return statusOnly(apdu::kSwWrongData);
    // fetch_add returns the value from before the increment, so with the default counter the first
    // authentication signs with 0. The value is used up before presence is asked, even when sign
    // then fails.
    const std::uint32_t counter = counter_.fetch_add(1);
    const bool present = presence_->check_user_presence(timeout);
    auto response = sign(*request, SigningKey{keyHandle, std::move(*privateKey)}, counter, present);
    if (!response)
        return failureFrame(response.error());
    return response->into_apdu();
}

} // namespace mirelle::u2f::client::token
