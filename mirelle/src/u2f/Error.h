#pragma once

// The one error of the library's U2F half: raw messages and frames, the software token, the client answers and
// the relying-party checks all fail with it. Its message() is the text the exported functions put into
// "errorMessage".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "crypto/Failure.h"
#include "mirelle/webauthn/IoError.h"
#include "mirelle/webauthn/JsonError.h"

namespace mirelle::u2f::error {

class Error {
public:
    // In this order; the exported functions map Register and Sign to "errorCode" 2, everything else to 1.
    enum class Kind : std::uint8_t {
        Io,             // the input ended early
        StatusWord,     // a response frame (or the token) said something other than 0x9000
        UnexpectedApdu, // another instruction than expected, or bytes that should be UTF-8 text and are not
        AsnFormat,      // the DER header of an attestation certificate
        MalformedApdu,  // absent or ill-sized frame data
        Version,        // an answer that is not "U2F_V2"
        KeyFormat,      // a private key that is not PKCS#8 P-256
        Register,
        Sign,
        Generic,
        Certificate,
        Json,
    };

    static Error Io(webauthn::IoError error) { return Error(Kind::Io, std::move(error)); }
    // The common case: input that ended before a fixed-size part.
    static Error Io() { return Io(webauthn::IoError::unexpectedEof()); }
    static Error StatusWord(std::uint16_t status) { return Error(Kind::StatusWord, status); }
    static Error UnexpectedApdu(std::string text) { return Error(Kind::UnexpectedApdu, std::move(text)); }
    static Error AsnFormat(std::string text) { return Error(Kind::AsnFormat, std::move(text)); }
    static Error MalformedApdu() { return Error(Kind::MalformedApdu, std::monostate{}); }
    static Error Version() { return Error(Kind::Version, std::monostate{}); }
    static Error KeyFormat(std::string text) { return Error(Kind::KeyFormat, std::move(text)); }
    static Error Register(std::string text) { return Error(Kind::Register, std::move(text)); }
    static Error Sign(std::string text) { return Error(Kind::Sign, std::move(text)); }
    static Error Generic(std::string text) { return Error(Kind::Generic, std::move(text)); }
    static Error Certificate(std::string text) { return Error(Kind::Certificate, std::move(text)); }
    static Error Json(webauthn::JsonError error) { return Error(Kind::Json, std::move(error)); }
    // A PKCS#8 key that does not read (or cannot be written) becomes KeyFormat with the codec's text.
    static Error fromKeyFailure(const crypto::Failure& failure) { return KeyFormat(failure.message); }

    Kind kind() const noexcept { return kind_; }
    // The status word of StatusWord; nothing for other kinds.
    std::optional<std::uint16_t> statusWord() const noexcept;
    // The text that UnexpectedApdu, AsnFormat, KeyFormat, Register, Sign, Generic and Certificate carry.
    const std::string* text() const noexcept { return std::get_if<std::string>(&payload_); }

    // The display text: "U2f Error Code: 27013" for a status word, "Unsupported version" for MalformedApdu and
    // Version alike, "Invalid certificate: " before a certificate text, the carried text otherwise.
    std::string message() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    using Payload = std::variant<std::monostate, std::uint16_t, std::string, webauthn::IoError, webauthn::JsonError>;
    Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

template <class T> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) {
    return std::unexpected(std::move(error));
}

} // namespace mirelle::u2f::error
