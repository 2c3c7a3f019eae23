#pragma once

// The error of the authenticator operations: passkey creation, assertion signing and key conversion. It has only
// a debug text (the variant's name with what it carries), which failed assertions pass on to the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "codec/Base64.h"
#include "crypto/Failure.h"
#include "mirelle/cbor/CborError.h"
#include "mirelle/webauthn/Error.h"
#include "mirelle/webauthn/JsonError.h"

namespace mirelle::webauthn {

class WebauthnCredentialRequestError {
public:
    enum class Kind : std::uint8_t {
        UserVerificationRequired,
        AlgorithmNotSupported,
        CouldNotGenerateKey,
        RpIdOrOriginRequired,
        RpIdHashInvalidLength, // carries a size
        JsonCodecError,        // carries a JSON error
        CborCodecError,        // carries a CBOR error
        WebauthnError,         // carries an Error
        RsaError,              // carries a key-facility failure (PKCS#1)
        Base64Error,           // carries a base64 error
        Ed25519Error,          // carries a key-facility failure (signatures)
        Ed25519SPKIError,      // carries a key-facility failure (public-key info)
        Ed25519PKCS8Error,     // carries a key-facility failure (PKCS#8)
    };

    // A kind that carries nothing.
    explicit WebauthnCredentialRequestError(Kind kind) : kind_(kind) {}
    static WebauthnCredentialRequestError rpIdHashInvalidLength(std::size_t length);
    static WebauthnCredentialRequestError jsonCodec(JsonError error);
    static WebauthnCredentialRequestError cborCodec(cbor::Error error);
    static WebauthnCredentialRequestError webauthn(Error error);
    static WebauthnCredentialRequestError base64(codec::Base64Error error);
    // RsaError, Ed25519Error, Ed25519SPKIError or Ed25519PKCS8Error.
    static WebauthnCredentialRequestError keyFacility(Kind kind, crypto::Failure failure);

    Kind kind() const noexcept { return kind_; }
    const cbor::Error* cborError() const noexcept { return std::get_if<cbor::Error>(&carried_); }
    const crypto::Failure* failure() const noexcept { return std::get_if<crypto::Failure>(&carried_); }

    // AlgorithmNotSupported, CborCodecError(Error { message: "…", offset: 3 }), WebauthnError(Version), ...
    std::string debugText() const;

private:
    using Carried =
        std::variant<std::monostate, std::size_t, JsonError, cbor::Error, Error, crypto::Failure, codec::Base64Error>;
    WebauthnCredentialRequestError(Kind kind, Carried carried) : kind_(kind), carried_(std::move(carried)) {}

    Kind kind_;
    Carried carried_;
};

} // namespace mirelle::webauthn
