/*
 * Builds and prints the library's top-level error, which pairs a Kind with the detail that kind
 * carries. The detail is a nested error for the I/O, base64, CBOR, JSON, credential and TPM kinds,
 * text for certificate and other errors, and nothing for a version error. Each factory stores the
 * detail under its own kind. message and debugText switch on the kind and dereference the matching
 * accessor, so they rely on each kind having been stored with its own detail.
 */
#include "mirelle/webauthn/Error.h"

#include "util/DebugText.h"

namespace mirelle::webauthn {

Error Error::io(webauthn::IoError error) {
    return Error(Kind::IoError, std::move(error));
}
Error Error::base64(codec::Base64Error error) {
    return Error(Kind::Base64Error, error);
}
Error Error::cbor(cbor::Error error) {
    return Error(Kind::CborError, std::move(error));
}
Error Error::json(webauthn::JsonError error) {
    return Error(Kind::JsonError, std::move(error));
}
Error Error::certificate(std::string text) {
    return Error(Kind::CertificateError, std::move(text));
}
Error Error::version() {
    return Error(Kind::Version, std::monostate{});
}
Error Error::credential(webauthn::CredentialError error) {
    return Error(Kind::CredentialError, std::move(error));
}
Error Error::tpm(webauthn::TpmError error) {
    return Error(Kind::TpmError, std::move(error));
}
Error Error::other(std::string text) {
    return Error(Kind::Other, std::move(text));
}

// Nested errors give their own message unchanged. Only certificate text gets a prefix: "bad date"
// becomes "Invalid certificate: bad date".
std::string Error::message() const {
    switch (kind_) {
    case Kind::IoError:
        return ioError()->message();
    case Kind::Base64Error:
        return base64Error()->message();
    case Kind::CborError:
        return cborError()->message();
    case Kind::JsonError:
        return jsonError()->message();
    case Kind::CertificateError:
        return "Invalid certificate: " + *text();
    case Kind::Version:
        return "Unsupported version";
    case Kind::CredentialError:
        return credentialError()->message();
    case Kind::TpmError:
        return tpmError()->message();
    case Kind::Other:
        return *text();
    }
    // Reached only when kind_ holds a value outside the enumerators; the result is then empty
    // text.
    return {};
}

// Wraps each detail in its kind's name and quotes text through debugQuote. CBOR errors show their
// diagnostic form instead of a debugText.
std::string Error::debugText() const {
    switch (kind_) {
    case Kind::IoError:
        return "IoError(" + ioError()->debugText() + ")";
    case Kind::Base64Error:
        return "Base64Error(" + base64Error()->debugText() + ")";
    case Kind::CborError:
        return "CborError(" + cborError()->diagnostic() + ")";
    case Kind::JsonError:
        return "JsonError(" + jsonError()->debugText() + ")";
    case Kind::CertificateError:
        return "CertificateError(" + debugQuote(*text()) + ")";
    case Kind::Version:
        return "Version";
    case Kind::CredentialError:
        return "CredentialError(" + credentialError()->debugText() + ")";
    case Kind::TpmError:
        return "TpmError(" + tpmError()->debugText() + ")";
    case Kind::Other:
        return "Other(" + debugQuote(*text()) + ")";
    }
    return {};
}

} // namespace mirelle::webauthn
