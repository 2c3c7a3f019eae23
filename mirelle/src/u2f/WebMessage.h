#pragma once

// The records of the U2F JavaScript API as the library exchanges them in JSON: the request a page hands to a U2F
// client, the client data the client builds for the token, and the answer it gives back. Members are declared in
// the order they are written.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "mirelle/webauthn/JsonError.h"

namespace mirelle::u2f::proto::web_message {

using webauthn::JsonError;

enum class U2fRequestType : std::uint8_t {
    Register = 0, // "u2f_register_request"
    Sign = 1,     // "u2f_sign_request"
};

enum class Transport : std::uint8_t {
    Bt = 0,          // "bt"
    Ble = 1,         // "ble"
    Nfc = 2,         // "nfc"
    Usb = 3,         // "usb"
    UsbInternal = 4, // "usb-internal"
};

struct RegisterRequest {
    std::string version;   // "version"; the client accepts only "U2F_V2"
    std::string challenge; // "challenge", used unchanged

    friend bool operator==(const RegisterRequest&, const RegisterRequest&) = default;
};

struct RegisteredKey {
    std::string version;                              // "version"
    std::string key_handle;                           // "keyHandle"
    std::optional<std::vector<Transport>> transports; // "transports"
    std::optional<std::string> app_id;                // "appId"

    friend bool operator==(const RegisteredKey&, const RegisteredKey&) = default;
};

struct U2fRegisterRequest {
    std::vector<RegisterRequest> register_requests; // "registerRequests"
    std::vector<RegisteredKey> registered_keys;     // "registeredKeys"

    friend bool operator==(const U2fRegisterRequest&, const U2fRegisterRequest&) = default;
};

struct U2fSignRequest {
    std::string challenge;                      // "challenge"
    std::vector<RegisteredKey> registered_keys; // "registeredKeys"

    friend bool operator==(const U2fSignRequest&, const U2fSignRequest&) = default;
};

// Told apart by shape alone, not by the request's "type".
using Request = std::variant<U2fRegisterRequest, U2fSignRequest>;

struct U2fRequest {
    U2fRequestType type = U2fRequestType::Register; // "type"
    std::optional<std::string> app_id;              // "appId"
    std::optional<std::uint64_t> timeout_seconds;   // "timeoutSeconds"
    std::optional<std::uint64_t> request_id;        // "requestId"
    Request data;                                   // the object's other keys

    // One JSON object and nothing but white space around it. The four keys above may each appear once ("null"
    // counts as absent); the other keys are read as register data ("registerRequests" and "registeredKeys") or,
    // failing that, as sign data ("challenge" and "registeredKeys"); keys neither knows are ignored.
    static std::expected<U2fRequest, JsonError> from_json(std::string_view json);

    friend bool operator==(const U2fRequest&, const U2fRequest&) = default;
};

enum class ClientDataType : std::uint8_t {
    GetAssertion = 0,     // "navigator.id.getAssertion"
    FinishEnrollment = 1, // "navigator.id.finishEnrollment"
};

struct ClientData {
    ClientDataType typ = ClientDataType::FinishEnrollment; // "typ"
    std::string challenge;                                 // "challenge"
    std::string origin;                                    // "origin": the application identifier the client used
    std::optional<std::string> cid_pubkey;                 // "cid_pubkey"; the library never sets it

    // Compact JSON in member order; these bytes are hashed and sent, so the form is part of the protocol. Fails
    // only for text that is not UTF-8.
    std::expected<std::string, JsonError> to_json() const;
    static std::expected<ClientData, JsonError> from_json(std::span<const std::uint8_t> json);

    friend bool operator==(const ClientData&, const ClientData&) = default;
};

enum class U2fResponseType : std::uint8_t {
    Register = 0, // "u2f_register_response"
    Sign = 1,     // "u2f_sign_response"
};

struct U2fRegisterResponse {
    std::string version;           // "version": "U2F_V2"
    std::string registration_data; // "registrationData": base64url of the raw message and its status word
    std::string client_data;       // "clientData": base64url of the client data bytes

    friend bool operator==(const U2fRegisterResponse&, const U2fRegisterResponse&) = default;
};

struct U2fSignResponse {
    std::string key_handle;     // "keyHandle"
    std::string signature_data; // "signatureData": base64url of the raw message and its status word
    std::string client_data;    // "clientData"

    friend bool operator==(const U2fSignResponse&, const U2fSignResponse&) = default;
};

struct ClientError {
    std::uint8_t error_code = 1;              // "errorCode", 0 to 9
    std::optional<std::string> error_message; // "errorMessage"

    friend bool operator==(const ClientError&, const ClientError&) = default;
};

// Written as the object of "responseData" with no marker of which record it is.
using Response = std::variant<U2fRegisterResponse, U2fSignResponse, ClientError>;

struct U2fResponse {
    U2fResponseType type = U2fResponseType::Register; // "type"
    std::optional<std::uint64_t> request_id;          // "requestId"
    Response response_data;                           // "responseData"

    // Compact JSON: "type", "requestId" when there is one, "responseData". Fails for text that is not UTF-8 and
    // for an error code outside 0 to 9.
    std::expected<std::string, JsonError> to_json() const;

    friend bool operator==(const U2fResponse&, const U2fResponse&) = default;
};

} // namespace mirelle::u2f::proto::web_message
