#pragma once

// The library as a U2F client with the software token behind it: a JavaScript-API register or sign request is
// answered by building the client data, driving the token through raw command messages and packing its raw
// answer into the response data.

#include <cstdint>
#include <span>
#include <string>

#include "u2f/Error.h"
#include "u2f/SigningKey.h"
#include "u2f/WebMessage.h"

namespace mirelle::u2f::client::client {

struct RegisterAnswer {
    proto::web_message::U2fRegisterResponse response;
    SigningKey key; // the new credential, the caller's to keep
};

// Answers the first "U2F_V2" entry of a request with register data, whatever its "type" says. The application is
// the request's appId when the origin may use it, else the origin; the token signs with the attestation key (DER
// PKCS#8, P-256) and places the certificate bytes in the registration.
error::Result<RegisterAnswer> register_(const proto::web_message::U2fRequest& request, const std::string& origin,
                                        std::span<const std::uint8_t> attestationCertificate,
                                        std::span<const std::uint8_t> attestationPrivateKey);

// Answers a request with sign data with the caller's key, counter and user-presence decision. The request's
// registered keys are not consulted; the key must have been registered for the request's application.
error::Result<proto::web_message::U2fSignResponse> sign(const proto::web_message::U2fRequest& request,
                                                        const SigningKey& key, const std::string& origin,
                                                        std::uint32_t counter, bool userPresence);

} // namespace mirelle::u2f::client::client
