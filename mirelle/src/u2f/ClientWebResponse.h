#pragma once

// What the exported U2F client functions hand back: the response to send to the page and, after a successful
// registration, the new signing key until the caller takes it. Every failure of answering becomes error data in
// the response ("errorCode" 2 for a bad request, 1 for anything else).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "u2f/SigningKey.h"
#include "u2f/WebMessage.h"

namespace mirelle::u2f::client::client {

struct ClientWebResponse {
    proto::web_message::U2fResponse response;
    std::optional<SigningKey> signing_key;

    // The response as compact JSON; should writing fail, a fixed error answer of the register kind.
    std::string to_json() const;
};

ClientWebResponse answer_register(const proto::web_message::U2fRequest& request, const std::string& origin,
                                  std::span<const std::uint8_t> attestationCertificate,
                                  std::span<const std::uint8_t> attestationPrivateKey);

ClientWebResponse answer_sign(const proto::web_message::U2fRequest& request, const SigningKey& key,
                              const std::string& origin, std::uint32_t counter, bool userPresence);

// The fixed text of to_json when writing fails.
inline constexpr std::string_view kUnwritableResponseJson =
    R"({"type": "u2f_register_response", "responseData" : {"errorCode" : 1}})";

} // namespace mirelle::u2f::client::client
