/*
 * Acts as a software authenticator: it creates credentials, answers assertion requests from a
 * relying party's options, and converts stored private keys to and from PKCS#8. Between calls a
 * private key travels as private-key text, the base64 of a PrivateKeyResponse record, which
 * creation writes and signing and the conversions read back. Creation picks an algorithm,
 * generates a key, builds authenticator data and a "none" attestation object, and adds client data
 * JSON. A request builds authenticator data without credential data, signs it together with the
 * client data hash, and wraps the result the same way.
 */
#include "webauthn/WebauthnAuthenticator.h"

#include <algorithm>
#include <cstdint>

#include "codec/Base64.h"
#include "crypto/Digest.h"
#include "crypto/KeyEncoding.h"
#include "webauthn/AuthenticatorData.h"
#include "webauthn/AuthenticatorKey.h"
#include "webauthn/CollectedClientData.h"
#include "webauthn/DefaultRpId.h"
#include "webauthn/PrivateKeyResponse.h"

namespace mirelle::webauthn {

namespace {

using Kind = WebauthnCredentialRequestError::Kind;
using Error_ = WebauthnCredentialRequestError;

// The longest credential id accepted. WebAuthn's attested credential data gives the id length two
// bytes.
constexpr std::size_t kMaxCredentialIdLength = 0xFFFF;

// Lets a single return statement produce the enclosing function's expected type from an error.
template <class T> std::expected<T, Error_> failWith(Error_ error) {
    return std::unexpected(std::move(error));
}

// The record behind a private-key text, or why there is none.
std::expected<PrivateKeyResponse, Error_> readPrivateKeyText(std::string_view text) {
    // Either base64 alphabet is accepted. Base64 and CBOR failures map to different errors (base64
    // and cborCodec), so a caller can tell which layer failed.
    auto bytes = codec::base64DecodeEitherSecure(text);
    if (!bytes)
        return std::unexpected(Error_::base64(bytes.error()));
    auto record = PrivateKeyResponse::from_cbor(*bytes);
    if (!record)
        return std::unexpected(Error_::cborCodec(record.error()));
    return std::move(*record);
}

std::expected<SecureString, Error_> writePrivateKeyText(PrivateKeyResponse record) {
    auto text = PrivateKeyResponse::to_text(record);
    if (!text)
        return std::unexpected(Error_::cborCodec(text.error()));
    return std::move(*text);
}

// The relying-party id of an options-level operation: the options' own, else the one the origin stands for.
std::expected<std::string, Error_> relyingPartyId(const std::optional<std::string>& fromOptions,
                                                  std::optional<std::string_view> origin) {
    if (fromOptions)
        return *fromOptions;
    if (origin)
        return get_default_rp_id(*origin);
    return std::unexpected(Error_(Kind::RpIdOrOriginRequired));
}

// The client data of an options-level operation, as JSON bytes. The challenge is decoded (either alphabet) and
// written again as URL-safe base64 without padding, as browsers write it.
std::expected<std::vector<std::uint8_t>, Error_> clientDataJson(const char* type, std::string_view challenge,
                                                                std::optional<std::string_view> origin,
                                                                std::string_view rpId) {
    // For example, "AQ==" decodes to the single byte 01 and is written into the client data as
    // "AQ".
    auto decoded = codec::base64DecodeEitherSecure(challenge);
    if (!decoded)
        return std::unexpected(Error_::base64(decoded.error()));
    CollectedClientData clientData;
    clientData.type = type;
    clientData.challenge = codec::base64Encode(*decoded, codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
    // Without an origin, the relying-party id stands in, so the id "login.test" gives the origin
    // "login.test" with no scheme.
    clientData.origin = std::string(origin ? *origin : rpId);
    clientData.cross_origin = false;
    const std::string json = clientData.to_json();
    return std::vector<std::uint8_t>(json.begin(), json.end());
}

// Credential ids are written in URL-safe base64 without padding: the single byte 01 gives "AQ".
std::string credentialIdText(std::span<const std::uint8_t> id) {
    return codec::base64Encode(id, codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
}

// The further byte string of the responses this authenticator builds.
const std::vector<std::uint8_t> kResponseExtra = {0x03};

} // namespace

// ES384 wins wherever it appears in the list. Otherwise the first RSA, Ed25519 or ES256 entry in
// list order is used, so [ES256, ES384] gives ES384 and [RSA, ES256] gives RSA.
auto WebauthnAuthenticator::find_first_supported_algorithm(std::span<const CoseAlgorithmIdentifier> algs)
    -> Result<CoseAlgorithmIdentifier> {
    if (std::ranges::find(algs, CoseAlgorithmIdentifier::ES384) != algs.end())
        return CoseAlgorithmIdentifier::ES384;
    for (auto alg : algs)
        if (alg == CoseAlgorithmIdentifier::RSA || alg == CoseAlgorithmIdentifier::Ed25519 ||
            alg == CoseAlgorithmIdentifier::ES256)
            return alg;
    // An empty list, or a list with only other algorithms, fails here.
    return failWith<CoseAlgorithmIdentifier>(Error_(Kind::AlgorithmNotSupported));
}

// The hash is SHA-256 over the relying-party id's bytes, the flags are used as given, and the
// signature count is always zero.
auto WebauthnAuthenticator::generate_authenticator_data(std::string_view rp_id, std::uint8_t flags,
                                                        std::optional<AttestedCredentialData> attested)
    -> Result<AuthenticatorData> {
    if (rp_id.empty())
        return failWith<AuthenticatorData>(Error_(Kind::RpIdOrOriginRequired));
    AuthenticatorData data;
    data.rp_id_hash = crypto::sha256({reinterpret_cast<const std::uint8_t*>(rp_id.data()), rp_id.size()});
    data.flags = flags;
    data.sign_count = 0;
    data.attested_credential_data = std::move(attested);
    return data;
}

auto WebauthnAuthenticator::generate_attestation_object(CoseAlgorithmIdentifier alg, const UuidBytes& aaguid,
                                                        std::span<const std::uint8_t> credential_id,
                                                        std::string_view rp_id, std::uint8_t flags)
    -> Result<CreatedCredential> {
    // Both input checks run before a key is generated, so bad input never creates a key.
    if (credential_id.size() > kMaxCredentialIdLength)
        return failWith<CreatedCredential>(Error_::webauthn(Error::other("Credential id is longer than 65535 bytes")));
    if (rp_id.empty())
        return failWith<CreatedCredential>(Error_(Kind::RpIdOrOriginRequired));

    // The generated key is used three ways: its material becomes the private-key text, its SPKI
    // DER is returned as the public key, and its COSE form goes into the attested credential data.
    auto key = AuthenticatorKey::generate(alg);
    if (!key)
        return std::unexpected(key.error());
    auto material = key->material();
    if (!material)
        return std::unexpected(material.error());
    auto privateKey = writePrivateKeyText(PrivateKeyResponse{std::move(*material), alg});
    if (!privateKey)
        return std::unexpected(privateKey.error());
    auto spki = key->toSpki();
    if (!spki)
        return std::unexpected(spki.error());
    auto cose = key->credentialPublicKey();
    if (!cose)
        return std::unexpected(cose.error());

    std::optional<AttestedCredentialData> attested;
    // Credential data (aaguid, id and public key) is attached only when the caller's flags set the
    // attested-credential-data bit.
    if (flags & AuthenticatorData::kAttestedCredentialData)
        attested = AttestedCredentialData{aaguid, {credential_id.begin(), credential_id.end()}, std::move(*cose)};
    auto authData = generate_authenticator_data(rp_id, flags, std::move(attested));
    if (!authData)
        return std::unexpected(authData.error());

    // The "none" format has an empty statement, so no attestation signature is made.
    AttestationObject object{std::move(*authData), {}, "none", AttestationStatement(AttestationStatement::None{})};
    return CreatedCredential{std::move(object), std::move(*privateKey), std::move(*spki)};
}

// Loads the key from private-key text and signs the message that signedBytes builds from the
// authenticator data and the client data hash.
auto WebauthnAuthenticator::generate_signature(std::span<const std::uint8_t> auth_data,
                                               std::span<const std::uint8_t> client_data_hash,
                                               std::string_view private_key) -> Result<std::vector<std::uint8_t>> {
    auto record = readPrivateKeyText(private_key);
    if (!record)
        return std::unexpected(record.error());
    auto key = AuthenticatorKey::load(*record);
    if (!key)
        return std::unexpected(key.error());
    return key->sign(signedBytes(auth_data, client_data_hash));
}

auto WebauthnAuthenticator::generate_credential_creation_response(const PublicKeyCredentialCreationOptions& options,
                                                                  const UuidBytes& aaguid,
                                                                  std::span<const std::uint8_t> credential_id,
                                                                  std::optional<std::string_view> origin,
                                                                  std::uint8_t flags) -> Result<CreationResponse> {
    // User verification is checked only when the options carry an authenticator selection, and
    // then before any other work.
    if (options.authenticator_selection &&
        options.authenticator_selection->user_verification == UserVerificationRequirement::Required &&
        !(flags & AuthenticatorData::kUserVerified))
        return failWith<CreationResponse>(Error_(Kind::UserVerificationRequired));
    auto rpId = relyingPartyId(options.rp.id, origin);
    if (!rpId)
        return std::unexpected(rpId.error());

    // List order is kept because find_first_supported_algorithm falls back to it when ES384 is
    // absent.
    std::vector<CoseAlgorithmIdentifier> algorithms;
    for (const auto& parameters : options.pub_key_cred_params) {
        // A number outside 32 bits names no algorithm; cutting it down could name one.
        const bool fits = parameters.alg >= INT32_MIN && parameters.alg <= INT32_MAX;
        algorithms.push_back(fits ? coseAlgorithmFromNumber(static_cast<std::int32_t>(parameters.alg))
                                  : CoseAlgorithmIdentifier::NotSupported);
    }
    auto algorithm = find_first_supported_algorithm(algorithms);
    if (!algorithm)
        return std::unexpected(algorithm.error());
    auto created = generate_attestation_object(*algorithm, aaguid, credential_id, *rpId, flags);
    if (!created)
        return std::unexpected(created.error());
    auto clientData = clientDataJson("webauthn.create", options.challenge, origin, *rpId);
    if (!clientData)
        return std::unexpected(clientData.error());

    // Must run before the next line moves the attestation object, because it reads that object's
    // auth_data.
    auto authData = AuthenticatorData::to_vec(created->attestation_object.auth_data);
    auto object = AttestationObject::to_bytes(std::move(created->attestation_object));
    if (!object)
        return failWith<CreationResponse>(Error_::webauthn(std::move(object.error())));

    // A creation response sets no signature or user handle.
    AuthenticatorAttestationResponseRaw response;
    response.client_data_json = std::move(*clientData);
    response.extra = kResponseExtra;
    response.attestation_object = std::move(*object);
    if (authData)
        response.authenticator_data = std::move(*authData);
    PublicKeyCredentialRaw credential{
        credentialIdText(credential_id), {credential_id.begin(), credential_id.end()}, std::move(response)};
    // The chosen algorithm is returned with the keys so the caller knows which kind of key it
    // holds.
    return CreationResponse{std::move(credential), std::move(created->private_key), std::move(created->public_key_der),
                            *algorithm};
}

auto WebauthnAuthenticator::generate_credential_request_response(
    std::span<const std::uint8_t> credential_id, std::uint8_t flags, const PublicKeyCredentialRequestOptions& options,
    std::optional<std::string_view> origin, std::optional<std::vector<std::uint8_t>> user_handle,
    std::string_view private_key) -> Result<PublicKeyCredentialRaw> {
    // The options' requirement is compared with the flags' user-verified bit before anything else
    // is done.
    if (options.user_verification == UserVerificationRequirement::Required &&
        !(flags & AuthenticatorData::kUserVerified))
        return failWith<PublicKeyCredentialRaw>(Error_(Kind::UserVerificationRequired));
    auto rpId = relyingPartyId(options.rp_id, origin);
    if (!rpId)
        return std::unexpected(rpId.error());

    // An assertion carries no attested credential data; the relying-party id hash and the flags
    // make up the authenticator data.
    auto authData = generate_authenticator_data(*rpId, flags, std::nullopt);
    if (!authData)
        return std::unexpected(authData.error());
    auto authDataBytes = AuthenticatorData::to_vec(std::move(*authData));
    if (!authDataBytes)
        return failWith<PublicKeyCredentialRaw>(Error_::webauthn(std::move(authDataBytes.error())));
    auto clientData = clientDataJson("webauthn.get", options.challenge, origin, *rpId);
    if (!clientData)
        return std::unexpected(clientData.error());
    // The signature covers the SHA-256 of exactly these client data bytes, and the same bytes are
    // returned below, so the JSON must not be rebuilt after hashing.
    const auto clientDataHash = crypto::sha256(*clientData);
    auto signature = generate_signature(*authDataBytes, clientDataHash, private_key);
    if (!signature)
        return std::unexpected(signature.error());

    AuthenticatorAttestationResponseRaw response;
    response.client_data_json = std::move(*clientData);
    response.extra = kResponseExtra;
    response.authenticator_data = std::move(*authDataBytes);
    response.signature = std::move(*signature);
    response.user_handle = std::move(user_handle);
    return PublicKeyCredentialRaw{
        credentialIdText(credential_id), {credential_id.begin(), credential_id.end()}, std::move(response)};
}

// Reads the private-key text, loads the key and returns its PKCS#8 DER as URL-safe base64 without
// padding. This is a different base64 form from the standard, padded private-key text.
auto WebauthnAuthenticator::convert_private_key_to_pkcs8_der(std::string_view private_key) -> Result<SecureString> {
    auto record = readPrivateKeyText(private_key);
    if (!record)
        return std::unexpected(record.error());
    auto key = AuthenticatorKey::load(*record);
    if (!key)
        return std::unexpected(key.error());
    auto der = key->toPkcs8();
    if (!der)
        return std::unexpected(der.error());
    return codec::base64EncodeSecure(*der, codec::Base64Alphabet::UrlSafe, codec::Base64Padding::Omit);
}

// The reverse of the conversion above. It accepts PKCS#8 DER in either base64 alphabet and stores
// each key in its algorithm's record form: the EC scalar, the RSA key as PKCS#1 DER, or the
// Ed25519 seed.
auto WebauthnAuthenticator::convert_pkcs8_der_to_custom_private_key(std::string_view pkcs8) -> Result<SecureString> {
    auto der = codec::base64DecodeEitherSecure(pkcs8);
    if (!der)
        return std::unexpected(Error_::base64(der.error()));
    auto algorithm = crypto::readPkcs8Algorithm(*der);
    if (!algorithm)
        return failWith<SecureString>(Error_::keyFacility(Kind::Ed25519PKCS8Error, std::move(algorithm.error())));

    PrivateKeyResponse record;
    switch (algorithm->algorithm) {
    case NID_X9_62_id_ecPublicKey: {
        // An EC key must name its curve by OID; explicit curve parameters are refused.
        if (!algorithm->parametersAreOid)
            return failWith<SecureString>(
                Error_::keyFacility(Kind::Ed25519SPKIError, {"EC key parameters are not a named curve"}));
        crypto::Curve curve;
        // P-384 maps to ES384 and P-256 to ES256; any other named curve is not supported.
        if (algorithm->parameterOid == NID_secp384r1) {
            curve = crypto::Curve::P384;
            record.key_alg = CoseAlgorithmIdentifier::ES384;
        } else if (algorithm->parameterOid == NID_X9_62_prime256v1) {
            curve = crypto::Curve::P256;
            record.key_alg = CoseAlgorithmIdentifier::ES256;
        } else {
            return failWith<SecureString>(Error_(Kind::AlgorithmNotSupported));
        }
        auto key = crypto::EcPrivateKey::fromPkcs8(curve, *der);
        if (!key)
            return failWith<SecureString>(Error_::keyFacility(Kind::Ed25519PKCS8Error, std::move(key.error())));
        record.private_key = key->scalar();
        break;
    }
    case NID_rsaEncryption: {
        // fromPkcs1 is tried on the same bytes before fromPkcs8. The first one that succeeds is
        // used, and when both fail, the fromPkcs8 error is the one reported.
        auto key = crypto::RsaPrivateKey::fromPkcs1(*der);
        if (!key)
            key = crypto::RsaPrivateKey::fromPkcs8(*der);
        if (!key)
            return failWith<SecureString>(Error_::keyFacility(Kind::Ed25519PKCS8Error, std::move(key.error())));
        auto pkcs1 = key->toPkcs1();
        if (!pkcs1)
            return failWith<SecureString>(Error_::keyFacility(Kind::RsaError, std::move(pkcs1.error())));
        record.private_key = std::move(*pkcs1);
        record.key_alg = CoseAlgorithmIdentifier::RSA;
        break;
    }
    case NID_ED25519: {
        // Reading the bytes as a raw seed is tried first, then as PKCS#8; when both fail, the
        // fromPkcs8 error is reported.
        auto key = crypto::Ed25519PrivateKey::fromSeed(*der);
        if (!key)
            key = crypto::Ed25519PrivateKey::fromPkcs8(*der);
        if (!key)
            return failWith<SecureString>(Error_::keyFacility(Kind::Ed25519PKCS8Error, std::move(key.error())));
        record.private_key = key->seed();
        record.key_alg = CoseAlgorithmIdentifier::Ed25519;
        break;
    }
    // Any other key type in the PKCS#8 algorithm field is not supported.
    default:
        return failWith<SecureString>(Error_(Kind::AlgorithmNotSupported));
    }
    // The record is turned into the same private-key text that credential creation writes, so
    // generate_signature can read it.
    return writePrivateKeyText(std::move(record));
}

} // namespace mirelle::webauthn
