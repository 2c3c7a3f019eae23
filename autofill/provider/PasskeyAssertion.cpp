/*
 * Turns a passkey record's stored key into the text the library signs with, and maps each way that
 * can fail to a Failure. sign opens the key, normalises it through libraryKeyText, then gives the
 * library the relying party, the flags from flags() and the client data hash. Failure's message()
 * is the user's text and debugDescription() is the trace's text for the same outcome.
 */
#include "autofill/provider/PasskeyAssertion.h"

#include "autofill/provider/AuthenticatorFlags.h"
#include "autofill/provider/Cbor.h"
#include "autofill/store/EntryCryptor.h"
#include "autofill/support/Base64.h"
#include "mirelle/binding/Err.h"
#include "mirelle/binding/WebAuthnRequestResponse.h"

namespace keelfill::PasskeyAssertion {

namespace {

Failure noPrivateKey() {
    return Failure{Failure::Kind::noPrivateKey, {}};
}

Failure signingFailed(std::string detail) {
    return Failure{Failure::Kind::signingFailed, std::move(detail)};
}

// The key text the library reads: a private-key record as it is, a bare key wrapped into one.
std::optional<SecretString> libraryKeyText(const SecretString& keyText) {
    // Text that is not base64 yields nothing, which sign reports as noPrivateKey.
    const auto bytes = base64::decodeSecret(keyText.view());
    if (!bytes)
        return std::nullopt;
    if (Cbor::looksLikeWrappedKey(*bytes))
        return keyText;
    // A bare key is wrapped as an ES256 key, and the record is base64-encoded again so the result
    // has the same form as a key that was already wrapped.
    const auto record = Cbor::wrapPrivateKey(*bytes, "ES256");
    std::string encoded = base64::encode(record);
    SecretString text(encoded);
    // The plain std::string copy of the encoded record is wiped once the SecretString holds it.
    wipe(encoded);
    return text;
}

} // namespace

std::string Failure::message() const {
    if (kind == Kind::signingFailed)
        return "This passkey could not sign: " + detail;
    return "This passkey's private key could not be read.";
}

std::string Failure::debugDescription() const {
    if (kind == Kind::noPrivateKey)
        return "noPrivateKey";
    std::string quoted = "signingFailed(\"";
    // A backslash goes before each backslash and double quote: a detail of a"b prints as
    // signingFailed("a\"b").
    for (const char c : detail) {
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\")";
}

std::uint8_t flags(bool userVerified) {
    std::uint8_t value =
        AuthenticatorFlags::userPresent | AuthenticatorFlags::backupEligible | AuthenticatorFlags::backedUp;
    if (userVerified)
        value |= AuthenticatorFlags::userVerified;
    return value;
}

std::expected<Signed, Failure> sign(const PasskeyRecord& record, std::string_view relyingParty,
                                    std::span<const std::uint8_t> clientDataHash, bool userVerified) {
    SecretString keyText = record.privateKey;
    // When the envelope does not open, keyText stays the stored text and is tried as a key as it
    // is.
    if (!record.isDecrypted) {
        if (auto opened = EntryCryptor::open(record.privateKey.view(), record.keys))
            keyText = std::move(*opened);
    }
    if (keyText.empty())
        return std::unexpected(noPrivateKey());
    const auto libraryKey = libraryKeyText(keyText);
    if (!libraryKey)
        return std::unexpected(noPrivateKey());

    // An unsuccessful response passes on the library's own message, while a thrown library error
    // gets a fixed detail; both become signingFailed.
    try {
        const mirelle::WebAuthnRequestResponse response(relyingParty, flags(userVerified), clientDataHash,
                                                        libraryKey->view());
        if (!response.isSuccess())
            return std::unexpected(signingFailed(response.getErrorMessage()));
        return Signed{response.getAuthData(), response.getSignature()};
    } catch (const mirelle::Err&) {
        return std::unexpected(signingFailed("the library refused the request"));
    }
}

} // namespace keelfill::PasskeyAssertion
