/*
 * Builds a U2F register or sign request through rvalue setters and one final build. The build
 * checks the required fields, wraps the challenge and tags the request with a process-wide number.
 */
#include "u2f/RequestBuilder.h"

#include <atomic>

#include "codec/Base64.h"
#include "util/TextBytes.h"

namespace mirelle::u2f::server {

using error::Error;
using namespace proto::web_message;

namespace {

// fetch_add returns the value before the increase, so the first build gets 0; it is taken only
// after every check has passed.
std::atomic<std::uint64_t> REQUESTS_IDS{0};

} // namespace

U2fRequestBuilder U2fRequestBuilder::app_id(std::string appId) && {
    appId_ = std::move(appId);
    return std::move(*this);
}

U2fRequestBuilder U2fRequestBuilder::challenge(std::span<const std::uint8_t> challenge) && {
    challenge_ = codec::base64Encode(challenge, codec::Base64Alphabet::Standard, codec::Base64Padding::Write);
    return std::move(*this);
}

U2fRequestBuilder U2fRequestBuilder::registered_keys(std::vector<RegisteredKey> keys) && {
    registeredKeys_ = std::move(keys);
    return std::move(*this);
}

error::Result<U2fRequest> U2fRequestBuilder::build() && {
    // The challenge is the only field a register request needs. For example, the byte 0xFB is kept
    // as "+w==" and sent as "K3c9PQ".
    if (!challenge_)
        return error::fail(Error::Generic("Unable to build a U2F request without a challenge"));
    // Two encodings on purpose: clients receive base64url of the stored standard-base64 text.
    std::string challenge =
        codec::base64Encode(bytesOf(*challenge_), codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);

    U2fRequest request;
    request.type = type_;
    if (type_ == U2fRequestType::Sign) {
        // Only a list that was never set fails; an empty vector passed to registered_keys is
        // accepted.
        if (!registeredKeys_)
            return error::fail(
                Error::Generic("Unable to build a U2F Sign request without at least one registered key"));
        request.data = U2fSignRequest{std::move(challenge), std::move(*registeredKeys_)};
    } else {
        // A register request holds one entry, version U2F_V2 with the challenge; unset registered
        // keys become an empty list.
        request.data = U2fRegisterRequest{{RegisterRequest{"U2F_V2", std::move(challenge)}},
                                          registeredKeys_ ? std::move(*registeredKeys_) : std::vector<RegisteredKey>{}};
    }
    request.request_id = REQUESTS_IDS.fetch_add(1, std::memory_order_seq_cst);
    request.app_id = std::move(appId_);
    request.timeout_seconds = timeout_;
    return request;
}

} // namespace mirelle::u2f::server
