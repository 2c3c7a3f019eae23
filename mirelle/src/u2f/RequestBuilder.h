#pragma once

// The relying party's side of U2F, first half: building the request a page hands to a U2F client.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "u2f/Error.h"
#include "u2f/WebMessage.h"

namespace mirelle::u2f::server {

class U2fRequestBuilder {
public:
    // A builder of a register or a sign request; the timeout goes unchanged into "timeoutSeconds".
    explicit U2fRequestBuilder(proto::web_message::U2fRequestType type,
                               std::optional<std::uint64_t> timeout = std::nullopt)
        : type_(type), timeout_(timeout) {}

    // Each setter replaces its one field and hands the builder on.
    U2fRequestBuilder app_id(std::string appId) &&;
    // Keeps the standard base64 text (with padding) of the bytes; the request carries base64url of that text.
    U2fRequestBuilder challenge(std::span<const std::uint8_t> challenge) &&;
    U2fRequestBuilder registered_keys(std::vector<proto::web_message::RegisteredKey> keys) &&;

    // Fails without a challenge, and for a sign request whose registered keys were never set. A successful build
    // takes the next request number of the process (0 first, shared by all builders on all threads).
    error::Result<proto::web_message::U2fRequest> build() &&;

private:
    proto::web_message::U2fRequestType type_;
    std::optional<std::uint64_t> timeout_;
    std::optional<std::string> appId_;
    std::optional<std::string> challenge_;
    std::optional<std::vector<proto::web_message::RegisteredKey>> registeredKeys_;
};

} // namespace mirelle::u2f::server
