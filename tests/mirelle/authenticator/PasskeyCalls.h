/*
 * Wraps the exported C passkey functions for tests. create() and sign() call them, copy every
 * string and byte slice into owned C++ values, and free the library's handle and strings before
 * returning, so no test holds library memory. Created::authData() pulls the authenticator data
 * back out of an attestation object. keyText() and recordBytes() build private-key text by hand in
 * the form the library writes, so crafted records can be fed to the signing calls.
 */
#pragma once

// Calls of the exported passkey functions for tests: results copied out, handles freed at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirelle.h"
#include "tests/mirelle/TestBytes.h"

namespace mirelle::test {

// Hyphenated text form of the AAGUID that tests expect to find as 16 bytes in authenticator data.
inline constexpr const char* kAaguid = "8d1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8";
inline const std::vector<std::uint8_t> kCredentialId16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct Created {
    std::string privateKey;
    std::vector<std::uint8_t> attestationObject;
    // The authenticator data inside an attestation object the library wrote: the trailing byte string.
    std::vector<std::uint8_t> authData() const;
};

// Returns nullopt when the library refuses the inputs (null handle). Otherwise the key text is
// copied before mirelle_string_free and the attestation bytes before response_free.
inline std::optional<Created> create(const std::vector<std::int32_t>& algorithms, std::uint8_t flags = 0x59,
                                     const char* rpId = "example.org", const char* aaguid = kAaguid,
                                     const std::vector<std::uint8_t>& credentialId = kCredentialId16) {
    AuthenticatorCreationResponse* r = generate_credential_creation_response(
        aaguid, credentialId.data(), credentialId.size(), rpId, flags, algorithms.data(), algorithms.size());
    if (!r)
        return std::nullopt;
    Created out;
    char* key = get_private_key_from_response(r);
    out.privateKey = key;
    mirelle_string_free(key);
    ByteSlice object = get_attestation_object_from_response(r);
    out.attestationObject.assign(object.data, object.data + object.len);
    response_free(r);
    return out;
}

inline std::vector<std::uint8_t> Created::authData() const {
    // A3 63 "fmt" 64 "none" 67 "attStmt" A0 68 "authData", then the byte string head.
    std::size_t at = 1 + 4 + 5 + 8 + 1 + 9;
    const std::uint8_t head = attestationObject.at(at);
    std::size_t length = 0;
    // CBOR byte-string heads 0x58, 0x59 and 0x5A take a 1-, 2- or 4-byte big-endian length; lower
    // heads carry the length 0 to 23 themselves. For example, 58 94 gives 148, with the data
    // starting at offset 30.
    if (head == 0x58) {
        length = attestationObject.at(at + 1);
        at += 2;
    } else if (head == 0x59) {
        length = std::size_t(attestationObject.at(at + 1)) << 8 | attestationObject.at(at + 2);
        at += 3;
    } else if (head == 0x5A) {
        for (int i = 1; i <= 4; ++i)
            length = length << 8 | attestationObject.at(at + static_cast<std::size_t>(i));
        at += 5;
    } else {
        length = head - 0x40u;
        at += 1;
    }
    return {attestationObject.begin() + static_cast<std::ptrdiff_t>(at),
            attestationObject.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

struct Signed {
    bool success = false;
    std::vector<std::uint8_t> authData;
    std::vector<std::uint8_t> signature;
    std::string error;
};

inline Signed sign(const char* rpId, const char* privateKey, std::uint8_t flags,
                   const std::vector<std::uint8_t>& clientDataHash) {
    // Every field is copied whether or not the call succeeded, so a failing test can still print
    // the error text.
    AuthenticatorRequestResponse* r =
        generate_credential_request_response(rpId, privateKey, flags, clientDataHash.data(), clientDataHash.size());
    Signed out;
    out.success = is_success(r);
    ByteSlice a = get_auth_data_from_response(r);
    out.authData.assign(a.data, a.data + a.len);
    ByteSlice s = get_signature_from_response(r);
    out.signature.assign(s.data, s.data + s.len);
    char* message = get_error_message(r);
    out.error = message;
    mirelle_string_free(message);
    request_response_free(r);
    return out;
}

// The private-key text of a record written by hand: standard base64 of its CBOR bytes.
inline std::string keyText(const std::vector<std::uint8_t>& cbor) {
    return standardBase64(cbor);
}

// CBOR of {"private_key": [bytes...], "key_alg": alg} (alg left out when empty), as the library writes it.
inline std::vector<std::uint8_t> recordBytes(const std::vector<std::uint8_t>& key, const std::string& alg) {
    // 0xA1 or 0xA2 heads a map of one or two pairs, and 0x6B heads the 11-character text
    // private_key.
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(alg.empty() ? 0xA1 : 0xA2), 0x6B};
    for (char c : std::string("private_key"))
        out.push_back(static_cast<std::uint8_t>(c));
    // The key is written as a CBOR array: head 0x80+n for n < 24, otherwise 0x98 with a one-byte
    // count or 0x99 with a two-byte count. Elements of 24 or more need the 0x18 prefix, so 32 such
    // bytes take 2 + 64 bytes.
    if (key.size() < 24) {
        out.push_back(static_cast<std::uint8_t>(0x80 + key.size()));
    } else if (key.size() < 256) {
        out.push_back(0x98);
        out.push_back(static_cast<std::uint8_t>(key.size()));
    } else {
        out.push_back(0x99);
        out.push_back(static_cast<std::uint8_t>(key.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(key.size()));
    }
    for (std::uint8_t b : key) {
        if (b >= 24)
            out.push_back(0x18);
        out.push_back(b);
    }
    if (!alg.empty()) {
        out.push_back(0x67);
        for (char c : std::string("key_alg"))
            out.push_back(static_cast<std::uint8_t>(c));
        // 0x60 plus the length heads a short text, so ES256 gives 0x65.
        out.push_back(static_cast<std::uint8_t>(0x60 + alg.size()));
        for (char c : alg)
            out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

} // namespace mirelle::test
