/*
 * Checks a U2F client's register and sign answers on the relying party's side. Both paths decode
 * base64url into an APDU response frame and read it as a raw message. They then decode and parse
 * the client data, keeping its exact bytes, and rebuild the signed bytes from SHA-256 of the
 * origin text and of those bytes. A register answer is verified with the attestation certificate's
 * P-256 key and a sign answer with the stored point; the first failing step's error is returned.
 */
#include "u2f/Registration.h"

#include <algorithm>

#include "codec/Base64.h"
#include "crypto/Digest.h"
#include "crypto/Verify.h"
#include "mirelle/x509/Certificate.h"
#include "u2f/Apdu.h"
#include "u2f/AuthenticateMessages.h"
#include "u2f/RegisterMessages.h"
#include "u2f/SignedBytes.h"
#include "util/TextBytes.h"
#include "x509/CertificateChecks.h"

namespace mirelle::u2f::server {

using error::Error;
using namespace proto::web_message;
namespace raw = proto::raw_message;
namespace apdu = proto::raw_message::apdu;

namespace {

// base64url with the padding optional; failures are Register with the decoder's text.
error::Result<std::vector<std::uint8_t>> decode(const std::string& text) {
    auto bytes = codec::base64Decode(text, codec::Base64Alphabet::UrlSafe);
    if (!bytes)
        return error::fail(Error::Register(bytes.error().message()));
    return std::move(*bytes);
}

// The answer's bytes: the response data and its status word at the end.
error::Result<apdu::Response> responseFrame(const std::string& text) {
    auto bytes = decode(text);
    if (!bytes)
        return error::fail(bytes.error());
    return apdu::Response::read_from(*bytes);
}

struct ReadClientData {
    std::vector<std::uint8_t> bytes; // exactly as received: these are hashed
    ClientData data;
};

// The decoded bytes are both parsed and kept, so the challenge hash covers exactly what the client
// sent, whitespace and key order included.
error::Result<ReadClientData> readClientData(const std::string& text) {
    auto bytes = decode(text);
    if (!bytes)
        return error::fail(bytes.error());
    auto data = ClientData::from_json(*bytes);
    if (!data)
        return error::fail(Error::Register(data.error().message()));
    return ReadClientData{std::move(*bytes), std::move(*data)};
}

// The subject key of an attestation certificate, which must be EC on P-256; owned by the certificate.
std::expected<EVP_PKEY*, std::string> p256KeyOf(const x509::Certificate& certificate) {
    EVP_PKEY* key = x509::certificatePublicKey(certificate);
    if (!key)
        return std::unexpected("not a SubjectPublicKeyInfo");
    // The checks run in order, so the error names the first mismatch: no key, then a non-EC
    // algorithm, then another curve.
    if (!EVP_PKEY_is_a(key, "EC"))
        return std::unexpected("not an EC key");
    if (!crypto::ecKeyIsOn(key, crypto::Curve::P256))
        return std::unexpected("the key is on another curve");
    return key;
}

} // namespace

RegisteredKey Registration::get_registered_key() const {
    return RegisteredKey{version, key_handle, std::nullopt, app_id};
}

error::Result<Registration> get_registration(const U2fRegisterResponse& response) {
    // The version is compared before any decoding, so an answer with another version fails as
    // Version even when its data is broken.
    if (response.version != "U2F_V2")
        return error::fail(Error::Version());
    auto frame = responseFrame(response.registration_data);
    if (!frame)
        return error::fail(frame.error());
    // from_apdu has already refused a non-9000 status, a key handle that is not UTF-8 and a
    // certificate over 2048 bytes.
    auto message = raw::RegisterResponse::from_apdu(std::move(*frame));
    if (!message)
        return error::fail(message.error());
    auto clientData = readClientData(response.client_data);
    if (!clientData)
        return error::fail(clientData.error());

    // The certificate bytes span exactly the DER length read from the header; what followed them
    // is the signature checked below.
    auto certificate = x509::parse_certificate(message->attestation_cert);
    if (!certificate)
        return error::fail(Error::Certificate(certificate.error()));
    auto attestationKey = p256KeyOf(*certificate);
    if (!attestationKey)
        return error::fail(Error::Certificate("Attestation key is not a P-256 key: " + attestationKey.error()));

    const auto application = crypto::sha256(bytesOf(clientData->data.origin));
    const auto challenge = crypto::sha256(clientData->bytes);
    // The key handle is signed as its text bytes, followed by the 65-byte point, matching how the
    // token builds them.
    const auto signedBytes =
        registrationSignedBytes(application, challenge, bytesOf(message->key_handle), message->user_public_key);
    if (!crypto::verifyWithKey(*attestationKey, "SHA2-256", signedBytes, message->signature))
        return error::fail(Error::Register("Invalid signature"));

    return Registration{"U2F_V2", std::move(clientData->data.origin), std::move(message->key_handle),
                        message->user_public_key, std::move(message->attestation_cert)};
}

error::Result<SignatureCheck> validate_signature(const U2fSignResponse& response,
                                                 std::span<const std::uint8_t> publicKey) {
    auto frame = responseFrame(response.signature_data);
    if (!frame)
        return error::fail(frame.error());
    auto message = raw::AuthenticateResponse::from_apdu(std::move(*frame));
    if (!message)
        return error::fail(message.error());
    auto clientData = readClientData(response.client_data);
    if (!clientData)
        return error::fail(clientData.error());

    const auto application = crypto::sha256(bytesOf(clientData->data.origin));
    const auto challenge = crypto::sha256(clientData->bytes);
    // The counter is read and written big-endian, so these are the four bytes the token signed.
    const auto counter = counterBytes(message->counter);
    const auto signedBytes = authenticationSignedBytes(application, message->user_presence, counter, challenge);

    // The stored bytes must decode to a point on P-256; a key the decoder refuses comes back null
    // and fails as Sign.
    const crypto::PkeyPtr key = crypto::ecPublicKeyFromPoint(crypto::Curve::P256, publicKey);
    if (!key)
        return error::fail(Error::Sign("Invalid public key"));
    if (!crypto::verifyWithKey(key.get(), "SHA2-256", signedBytes, message->signature))
        return error::fail(Error::Sign("Invalid signature"));
    // Only bit 0 of the signed flags byte is reported as presence; the counter is returned exactly
    // as the token signed it.
    return SignatureCheck{(message->user_presence & 0x01) != 0, message->counter};
}

} // namespace mirelle::u2f::server
