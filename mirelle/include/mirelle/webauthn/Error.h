#pragma once

// The general error of the library's WebAuthn formats and relying-party checks. Its message text is what callers
// show; its debug text (the variant's name with what it carries) is what failed operations pass on.

#include <cstdint>
#include <string>
#include <variant>

#include "mirelle/Export.h"
#include "mirelle/cbor/CborError.h"
#include "mirelle/codec/Base64Error.h"
#include "mirelle/webauthn/CredentialError.h"
#include "mirelle/webauthn/IoError.h"
#include "mirelle/webauthn/JsonError.h"
#include "mirelle/webauthn/TpmError.h"

namespace mirelle::webauthn {

class MIRELLE_API Error {
public:
    enum class Kind : std::uint8_t {
        IoError,
        Base64Error,
        CborError,
        JsonError,
        CertificateError, // carries a text
        Version,
        CredentialError,
        TpmError,
        Other, // carries a text
    };

    static Error io(webauthn::IoError error);
    static Error base64(codec::Base64Error error);
    static Error cbor(cbor::Error error);
    static Error json(webauthn::JsonError error);
    static Error certificate(std::string text);
    static Error version();
    static Error credential(webauthn::CredentialError error);
    static Error tpm(webauthn::TpmError error);
    static Error other(std::string text);

    Kind kind() const noexcept { return kind_; }
    // What the kind carries, or null for another kind.
    const webauthn::IoError* ioError() const noexcept { return std::get_if<webauthn::IoError>(&carried_); }
    const codec::Base64Error* base64Error() const noexcept { return std::get_if<codec::Base64Error>(&carried_); }
    const cbor::Error* cborError() const noexcept { return std::get_if<cbor::Error>(&carried_); }
    const webauthn::JsonError* jsonError() const noexcept { return std::get_if<webauthn::JsonError>(&carried_); }
    // The text of CertificateError and Other.
    const std::string* text() const noexcept { return std::get_if<std::string>(&carried_); }
    const webauthn::CredentialError* credentialError() const noexcept {
        return std::get_if<webauthn::CredentialError>(&carried_);
    }
    const webauthn::TpmError* tpmError() const noexcept { return std::get_if<webauthn::TpmError>(&carried_); }

    std::string message() const;
    std::string debugText() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    using Carried = std::variant<std::monostate, webauthn::IoError, codec::Base64Error, cbor::Error,
                                 webauthn::JsonError, std::string, webauthn::CredentialError, webauthn::TpmError>;
    Error(Kind kind, Carried carried) : kind_(kind), carried_(std::move(carried)) {}

    Kind kind_;
    Carried carried_;
};

} // namespace mirelle::webauthn
