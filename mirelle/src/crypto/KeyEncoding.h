#pragma once

// DER key documents through OpenSSL's encoders and decoders: PKCS#8 PrivateKeyInfo, the algorithm's own form
// (PKCS#1 RSAPrivateKey for RSA) and SubjectPublicKeyInfo.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/Failure.h"
#include "crypto/OpenSsl.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle::crypto {

enum class PrivateKeyForm {
    Pkcs8,        // PrivateKeyInfo
    TypeSpecific, // RSAPrivateKey (PKCS#1) for RSA
};

// Decodes one DER private key of the given OpenSSL key type ("EC", "ED25519", "RSA"); bytes after the document
// are refused.
Result<PkeyPtr> decodePrivateKey(std::span<const std::uint8_t> der, PrivateKeyForm form, const char* keyType);
// Encodes a private key; the result holds the secret and wipes itself.
Result<SecureBytes> encodePrivateKey(const EVP_PKEY* key, PrivateKeyForm form);
Result<std::vector<std::uint8_t>> encodeSubjectPublicKeyInfo(const EVP_PKEY* key);

// What the algorithm identifier of a PKCS#8 PrivateKeyInfo names.
struct Pkcs8Algorithm {
    int algorithm = NID_undef;     // e.g. NID_X9_62_id_ecPublicKey, NID_rsaEncryption, NID_ED25519
    bool parametersAreOid = false; // the parameters are an OBJECT IDENTIFIER (EC keys: the named curve)
    int parameterOid = NID_undef;  // that identifier when it is one
};
// Reads the outer PrivateKeyInfo only; the key inside is not looked at.
Result<Pkcs8Algorithm> readPkcs8Algorithm(std::span<const std::uint8_t> der);

} // namespace mirelle::crypto
