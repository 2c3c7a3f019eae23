#pragma once

// The U2F raw registration messages: the request a token gets (instruction 1) and the response it gives.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "u2f/Apdu.h"
#include "u2f/Error.h"

namespace mirelle::u2f::proto::raw_message {

struct RegisterRequest {
    std::array<std::uint8_t, 32> challenge{};   // SHA-256 of the client data
    std::array<std::uint8_t, 32> application{}; // SHA-256 of the application identifier

    // Instruction 1 with exactly 64 bytes of data: the challenge, then the application.
    static error::Result<RegisterRequest> from_apdu(apdu::Request frame);
    apdu::Request into_apdu() const;

    friend bool operator==(const RegisterRequest&, const RegisterRequest&) = default;
};

struct RegisterResponse {
    std::uint8_t reserved = 0x05;
    std::array<std::uint8_t, 65> user_public_key{}; // uncompressed P-256 point: 0x04, X, Y
    std::uint8_t key_handle_length = 0;
    std::string key_handle;                     // key handles are UTF-8 texts in this library
    std::vector<std::uint8_t> attestation_cert; // DER X.509
    std::vector<std::uint8_t> signature;        // DER ECDSA

    // A 0x9000 frame whose data is 0x05, the 65-byte key, the key handle after its length byte, then one DER
    // certificate of at most 2048 bytes and the signature in the remaining bytes.
    static error::Result<RegisterResponse> from_apdu(apdu::Response frame);
    apdu::Response into_apdu() const;

    friend bool operator==(const RegisterResponse&, const RegisterResponse&) = default;
};

// The length of the DER certificate at the start of the bytes, header included, read from its SEQUENCE header.
error::Result<std::size_t> attestation_cert_length(std::span<const std::uint8_t> bytes);

// What "Got error while parsing ... string: " is followed by for bytes that are not UTF-8.
std::string describeUtf8Fault(std::string_view bytes);

} // namespace mirelle::u2f::proto::raw_message
