#pragma once

// A credential as a client sends it to a relying party: as bytes, and as the text form the relying-party checks
// take, every byte string in standard base64 with padding.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirelle/Export.h"

namespace mirelle::webauthn {

// Members start empty, so that a caller can name only the ones it fills.
struct AuthenticatorAttestationResponseRaw {
    std::vector<std::uint8_t> client_data_json{};
    std::vector<std::uint8_t> extra{}; // not carried by the text form; read by nothing in the library
    std::optional<std::vector<std::uint8_t>> attestation_object{};
    std::optional<std::vector<std::uint8_t>> authenticator_data{};
    std::optional<std::vector<std::uint8_t>> signature{};
    std::optional<std::vector<std::uint8_t>> user_handle{};

    friend bool operator==(const AuthenticatorAttestationResponseRaw&,
                           const AuthenticatorAttestationResponseRaw&) = default;
};

struct PublicKeyCredentialRaw {
    std::string id{};
    std::vector<std::uint8_t> raw_id{};
    std::optional<AuthenticatorAttestationResponseRaw> response{};

    friend bool operator==(const PublicKeyCredentialRaw&, const PublicKeyCredentialRaw&) = default;
};

struct AuthenticatorAttestationResponse {
    std::string client_data_json;
    std::optional<std::string> attestation_object;
    std::optional<std::string> authenticator_data;
    std::optional<std::string> signature;
    std::optional<std::string> user_handle;

    friend bool operator==(const AuthenticatorAttestationResponse&, const AuthenticatorAttestationResponse&) = default;
};

struct PublicKeyCredential {
    std::string id;
    std::optional<AuthenticatorAttestationResponse> response;

    // The id carries over; raw_id and the extra bytes are dropped; every other byte string becomes its
    // standard, padded base64 text, absent staying absent.
    MIRELLE_API static PublicKeyCredential from_raw(PublicKeyCredentialRaw raw);

    friend bool operator==(const PublicKeyCredential&, const PublicKeyCredential&) = default;
};

} // namespace mirelle::webauthn
