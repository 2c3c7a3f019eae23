/*
 * A software U2F token. register_ generates a fresh P-256 credential, names it with a key handle
 * built from the request's application and challenge, and signs the registration bytes with a
 * supplied attestation key. It returns the response together with the SigningKey the caller must
 * keep. sign later takes that SigningKey back, refuses by control byte or by a handle that does
 * not name the request's application, and signs with the credential's own key and the caller's
 * counter.
 */
#include "u2f/Token.h"

#include <algorithm>

#include "codec/Base32.h"
#include "crypto/EcKey.h"
#include "u2f/SignedBytes.h"
#include "util/TextBytes.h"

namespace mirelle::u2f::client::token {

using error::Error;
using proto::raw_message::AuthenticateRequest;
using proto::raw_message::AuthenticateResponse;
using proto::raw_message::RegisterRequest;
using proto::raw_message::RegisterResponse;
namespace apdu = proto::raw_message::apdu;
namespace raw = proto::raw_message;

namespace {

constexpr std::size_t kKeyHandleBytes = 64;

} // namespace

// The handle is upper-case base32 of the application followed by the challenge, 64 bytes in all.
// It carries no key material; that lives in SigningKey.
std::string make_key_handle(std::span<const std::uint8_t, 32> application,
                            std::span<const std::uint8_t, 32> challenge) {
    std::array<std::uint8_t, kKeyHandleBytes> named{};
    std::copy(application.begin(), application.end(), named.begin());
    std::copy(challenge.begin(), challenge.end(), named.begin() + 32);
    const SecureString text = codec::base32Encode(named, codec::Base32Alphabet::upper);
    return std::string(text.begin(), text.end());
}

bool key_handle_names_application(std::string_view keyHandle, std::span<const std::uint8_t, 32> application) {
    const auto decoded = codec::base32Decode(keyHandle, codec::Base32Alphabet::upper);
    // Decoding must succeed, give 64 bytes and begin with the request's application; the challenge
    // half is never compared.
    if (!decoded || decoded->size() != kKeyHandleBytes ||
        !std::equal(application.begin(), application.end(), decoded->begin()))
        return false;
    // Only the canonical text: the decoder drops trailing bits, so several texts would name one handle.
    const SecureString again = codec::base32Encode(*decoded, codec::Base32Alphabet::upper);
    return std::string_view(again) == keyHandle;
}

error::Result<Registered> register_(const RegisterRequest& request,
                                    std::span<const std::uint8_t> attestationCertificate,
                                    std::span<const std::uint8_t> attestationPrivateKey) {
    auto credential = crypto::EcPrivateKey::generate(crypto::Curve::P256);
    if (!credential)
        return error::fail(Error::fromKeyFailure(credential.error()));
    auto pkcs8 = credential->toPkcs8();
    if (!pkcs8)
        return error::fail(Error::fromKeyFailure(pkcs8.error()));
    auto point = credential->publicKey();
    if (!point)
        return error::fail(Error::fromKeyFailure(point.error()));

    RegisterResponse response;
    response.reserved = 0x05;
    response.key_handle = make_key_handle(request.application, request.challenge);
    // Base32 turns 64 bytes into at most 104 characters, so the one-byte cast keeps the full
    // length.
    response.key_handle_length = static_cast<std::uint8_t>(response.key_handle.size());
    response.user_public_key[0] = 0x04;
    std::copy(point->x.begin(), point->x.end(), response.user_public_key.begin() + 1);
    std::copy(point->y.begin(), point->y.end(), response.user_public_key.begin() + 33);

    const auto signedBytes = registrationSignedBytes(request.application, request.challenge,
                                                     bytesOf(response.key_handle), response.user_public_key);
    // The attestation key is read only after the credential exists; if reading fails, the new
    // credential is dropped along with the error.
    auto attestationKey = crypto::EcPrivateKey::fromPkcs8(crypto::Curve::P256, attestationPrivateKey);
    if (!attestationKey)
        return error::fail(Error::fromKeyFailure(attestationKey.error()));
    auto signature = attestationKey->sign(signedBytes);
    if (!signature)
        return error::fail(Error::Generic(signature.error().message));

    response.attestation_cert.assign(attestationCertificate.begin(), attestationCertificate.end());
    response.signature = std::move(*signature);
    // The PKCS#8 private key leaves only inside this SigningKey, and sign needs it back, since the
    // handle alone cannot restore the key.
    SigningKey key{response.key_handle, std::move(*pkcs8)};
    return Registered{std::move(response), std::move(key)};
}

error::Result<AuthenticateResponse> sign(const AuthenticateRequest& request, const SigningKey& key,
                                         std::uint32_t counter, bool userPresence) {
    // The checks run in order. Enforce-presence without presence fails first, then check-only,
    // both as conditions-not-satisfied. Any other unknown control fails as INS-not-supported. Only
    // then is the handle checked, as wrong-data, so a check-only request fails before its handle
    // is looked at.
    if (request.control == raw::kControlEnforcePresence && !userPresence)
        return error::fail(Error::StatusWord(apdu::kSwConditionsNotSatisfied));
    if (request.control == raw::kControlCheckOnly)
        return error::fail(Error::StatusWord(apdu::kSwConditionsNotSatisfied));
    if (request.control != raw::kControlEnforcePresence && request.control != raw::kControlDontEnforce)
        return error::fail(Error::StatusWord(apdu::kSwInsNotSupported));
    if (!key_handle_names_application(key.key_handle, request.application))
        return error::fail(Error::StatusWord(apdu::kSwWrongData));

    auto privateKey = crypto::EcPrivateKey::fromPkcs8(crypto::Curve::P256, key.private_key);
    if (!privateKey)
        return error::fail(Error::fromKeyFailure(privateKey.error()));
    // The signed flags byte is only 0 or 1, and the same byte is returned as the response's
    // presence.
    const std::uint8_t presence = userPresence ? 1 : 0;
    const auto counterOnWire = counterBytes(counter);
    const auto signedBytes = authenticationSignedBytes(request.application, presence, counterOnWire, request.challenge);
    auto signature = privateKey->sign(signedBytes);
    if (!signature)
        return error::fail(Error::Generic(signature.error().message));
    // The counter is signed and returned as given; nothing here increases it.
    return AuthenticateResponse{presence, counter, std::move(*signature)};
}

} // namespace mirelle::u2f::client::token
