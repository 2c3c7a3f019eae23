/*
 * Builds the authenticator error from a kind and what it carries, and renders its debug text. The
 * text is the kind's name alone, or the name followed by the carried value in parentheses,
 * formatted according to the carried type.
 */
#include "webauthn/WebauthnCredentialRequestError.h"

#include <fmt/format.h>

#include "util/DebugText.h"

namespace mirelle::webauthn {
namespace {

// Indexed by Kind's underlying value, so these names must keep the enum's order, with one name per
// enumerator.
constexpr const char* kRequestErrorNames[] = {
    "UserVerificationRequired",
    "AlgorithmNotSupported",
    "CouldNotGenerateKey",
    "RpIdOrOriginRequired",
    "RpIdHashInvalidLength",
    "JsonCodecError",
    "CborCodecError",
    "WebauthnError",
    "RsaError",
    "Base64Error",
    "Ed25519Error",
    "Ed25519SPKIError",
    "Ed25519PKCS8Error",
};

} // namespace

using E = WebauthnCredentialRequestError;

E E::rpIdHashInvalidLength(std::size_t length) {
    return E(Kind::RpIdHashInvalidLength, length);
}
E E::jsonCodec(JsonError error) {
    return E(Kind::JsonCodecError, std::move(error));
}
E E::cborCodec(cbor::Error error) {
    return E(Kind::CborCodecError, std::move(error));
}
E E::webauthn(Error error) {
    return E(Kind::WebauthnError, std::move(error));
}
E E::base64(codec::Base64Error error) {
    return E(Kind::Base64Error, error);
}
E E::keyFacility(Kind kind, crypto::Failure failure) {
    return E(kind, std::move(failure));
}

std::string E::debugText() const {
    const char* name = kRequestErrorNames[static_cast<std::size_t>(kind_)];
    // The carried type picks the format. A size prints as a number, e.g.
    // RpIdHashInvalidLength(31). A CBOR error prints as its diagnostic, a key-facility failure as
    // its quoted message, and JSON, Error and base64 values as their own debug text.
    return std::visit(
        [&](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return name;
            else if constexpr (std::is_same_v<T, std::size_t>)
                return fmt::format("{}({})", name, value);
            else if constexpr (std::is_same_v<T, cbor::Error>)
                return fmt::format("{}({})", name, value.diagnostic());
            else if constexpr (std::is_same_v<T, crypto::Failure>)
                return fmt::format("{}({})", name, debugQuote(value.message));
            else
                return fmt::format("{}({})", name, value.debugText());
        },
        carried_);
}

} // namespace mirelle::webauthn
