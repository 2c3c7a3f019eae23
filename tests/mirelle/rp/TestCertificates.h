/*
 * Helpers that make P-256 keys, build X.509 v3 certificates carrying chosen extensions, turn them
 * into DER and sign messages with SHA-256, all through OpenSSL. A test usually generates a key and
 * passes it as both subject and issuer key for a self-signed certificate. It can also pass a CA
 * certificate and that CA's key to issue one. The DER from derOf is then handed to the verifiers.
 */
#pragma once

// Certificates made for the tests: attestation certificates with the extensions the verifiers read, issued by a
// test CA or self-signed.

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "crypto/OpenSsl.h"

namespace mirelle::test {

// Each call generates a fresh random P-256 key, so certificates and signatures differ from run to
// run.
inline crypto::PkeyPtr p256Key() {
    return crypto::PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The value bytes go into extnValue unchanged, so they must already be a complete DER encoding of
// the extension.
struct TestExtension {
    std::string oid;
    bool critical;
    std::vector<std::uint8_t> value; // the DER inside extnValue
};

// Same pattern as an SPKI export: OpenSSL allocates when out is null, and the copy is taken before
// OPENSSL_free.
inline std::vector<std::uint8_t> derOf(X509* cert) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    std::vector<std::uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

// A certificate for subjectKey, signed with issuerKey (self-signed when issuer is null).
inline crypto::OpenSslPtr<X509, X509_free> makeTestCertificate(EVP_PKEY* subjectKey, EVP_PKEY* issuerKey, X509* issuer,
                                                               const char* commonName, bool ca,
                                                               const std::vector<TestExtension>& extensions = {},
                                                               bool basicConstraints = true) {
    crypto::OpenSslPtr<X509, X509_free> cert(X509_new());
    // X.509 versions count from zero, so 2 marks a v3 certificate, which is needed for extensions.
    X509_set_version(cert.get(), 2);
    // Serial numbers are fixed: 1 for a CA, 2 for any other certificate.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ca ? 1 : 2);
    // With a null commonName the subject stays empty, which the AIK tests rely on.
    if (commonName)
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Self-signed certificates copy their own subject as issuer.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert.get()));
    // Valid from one hour ago to 365 days ahead, so the certificate is valid at the time the test
    // runs.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509V3_CTX ctx;
    // The extension context names the issuer certificate, or the certificate itself when
    // self-signed.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    // Basic constraints are always critical when present; passing false leaves them out to test
    // that requirement.
    if (basicConstraints) {
        X509_EXTENSION* bc =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        X509_add_ext(cert.get(), bc, -1);
        X509_EXTENSION_free(bc);
    }
    for (const auto& e : extensions) {
        crypto::OpenSslPtr<ASN1_OBJECT, ASN1_OBJECT_free> oid(OBJ_txt2obj(e.oid.c_str(), 1));
        crypto::OpenSslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> data(ASN1_OCTET_STRING_new());
        ASN1_OCTET_STRING_set(data.get(), e.value.data(), static_cast<int>(e.value.size()));
        X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), e.critical ? 1 : 0, data.get());
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last, because every extension added before it is part of the signed content.
    X509_sign(cert.get(), issuerKey, EVP_sha256());
    return cert;
}

// ECDSA or RSA PKCS#1 v1.5 with SHA-256, DER signature for ECDSA.
inline std::vector<std::uint8_t> signSha256(EVP_PKEY* key, const std::vector<std::uint8_t>& message) {
    // The first DigestSign call, with no buffer, reports the maximum size. The second call writes
    // the signature and updates size. The resize trims to the real length, since DER ECDSA
    // signatures vary by a byte or two.
    crypto::MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    std::size_t size = 0;
    EVP_DigestSign(ctx.get(), nullptr, &size, message.data(), message.size());
    std::vector<std::uint8_t> sig(size);
    EVP_DigestSign(ctx.get(), sig.data(), &size, message.data(), message.size());
    sig.resize(size);
    return sig;
}

} // namespace mirelle::test
