#include "webauthn/WebauthnAuthenticator.h"

#include <algorithm>

#include "codec/Base64.h"
#include "crypto/Digest.h"
#include "crypto/KeyEncoding.h"
#include "webauthn/AuthenticatorKey.h"
#include "webauthn/PrivateKeyResponse.h"

namespace mirelle::webauthn {

namespace {

using Kind = WebauthnCredentialRequestError::Kind;
using Error_ = WebauthnCredentialRequestError;

constexpr std::size_t kMaxCredentialIdLength = 0xFFFF;

template <class T> std::expected<T, Error_> failWith(Error_ error) {
    return std::unexpected(std::move(error));
}

// The record behind a private-key text, or why there is none.
std::expected<PrivateKeyResponse, Error_> readPrivateKeyText(std::string_view text) {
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

} // namespace

auto WebauthnAuthenticator::find_first_supported_algorithm(std::span<const CoseAlgorithmIdentifier> algs)
    -> Result<CoseAlgorithmIdentifier> {
    if (std::ranges::find(algs, CoseAlgorithmIdentifier::ES384) != algs.end())
        return CoseAlgorithmIdentifier::ES384;
    for (auto alg : algs)
        if (alg == CoseAlgorithmIdentifier::RSA || alg == CoseAlgorithmIdentifier::Ed25519 ||
            alg == CoseAlgorithmIdentifier::ES256)
            return alg;
    return failWith<CoseAlgorithmIdentifier>(Error_(Kind::AlgorithmNotSupported));
}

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
    if (credential_id.size() > kMaxCredentialIdLength)
        return failWith<CreatedCredential>(Error_::webauthn(Error::other("Credential id is longer than 65535 bytes")));
    if (rp_id.empty())
        return failWith<CreatedCredential>(Error_(Kind::RpIdOrOriginRequired));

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
    if (flags & AuthenticatorData::kAttestedCredentialData)
        attested = AttestedCredentialData{aaguid, {credential_id.begin(), credential_id.end()}, std::move(*cose)};
    auto authData = generate_authenticator_data(rp_id, flags, std::move(attested));
    if (!authData)
        return std::unexpected(authData.error());

    AttestationObject object{std::move(*authData), {}, "none", AttestationStatement(AttestationStatement::None{})};
    return CreatedCredential{std::move(object), std::move(*privateKey), std::move(*spki)};
}

auto WebauthnAuthenticator::generate_signature(std::span<const std::uint8_t> auth_data,
                                               std::span<const std::uint8_t> client_data_hash,
                                               std::string_view private_key) -> Result<std::vector<std::uint8_t>> {
    auto record = readPrivateKeyText(private_key);
    if (!record)
        return std::unexpected(record.error());
    auto key = AuthenticatorKey::load(*record);
    if (!key)
        return std::unexpected(key.error());
    std::vector<std::uint8_t> message;
    message.reserve(auth_data.size() + client_data_hash.size());
    message.insert(message.end(), auth_data.begin(), auth_data.end());
    message.insert(message.end(), client_data_hash.begin(), client_data_hash.end());
    return key->sign(message);
}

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
        if (!algorithm->parametersAreOid)
            return failWith<SecureString>(
                Error_::keyFacility(Kind::Ed25519SPKIError, {"EC key parameters are not a named curve"}));
        crypto::Curve curve;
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
        auto key = crypto::Ed25519PrivateKey::fromSeed(*der);
        if (!key)
            key = crypto::Ed25519PrivateKey::fromPkcs8(*der);
        if (!key)
            return failWith<SecureString>(Error_::keyFacility(Kind::Ed25519PKCS8Error, std::move(key.error())));
        record.private_key = key->seed();
        record.key_alg = CoseAlgorithmIdentifier::Ed25519;
        break;
    }
    default:
        return failWith<SecureString>(Error_(Kind::AlgorithmNotSupported));
    }
    return writePrivateKeyText(std::move(record));
}

} // namespace mirelle::webauthn
