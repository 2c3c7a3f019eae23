// Registration verification through CredentialCreationVerifier (a packed ES256 registration with its attestation
// certificate, and a "none" one) beside bare OpenSSL verifications of the packed statement's signature in the same
// run: with the attestation key already at hand, and from the certificate's bytes (d2i_X509, which under OpenSSL 3.0
// costs more than the signature check, then the check). Prints the ratios; the target for the packed registration
// against the first is at most 2.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "bench/TimesReporter.h"
#include "crypto/OpenSsl.h"
#include "mirelle/binding/WebAuthnCreationResponse.h"
#include "mirelle/webauthn/server/CredentialCreationBuilder.h"
#include "mirelle/webauthn/server/CredentialCreationVerifier.h"
#include "webauthn/AttestationObject.h"

namespace {

using namespace mirelle;
using namespace mirelle::webauthn;
using Bytes = std::vector<std::uint8_t>;

// The client data JSON built below repeats this challenge and origin, and the same values go to
// the options and the verifier, so both sides of verify() agree.
const std::string kRpId = "example.org";
const std::string kOrigin = "https://example.org";
const std::string kChallenge = "q2ROcTyVhd8GDIrADkv8Xg";
const Bytes kCredentialId = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                             0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
const std::string kCredentialIdText = "EBAOOuKXHltNITicHZ3nKe"; // URL-safe base64 of kCredentialId

// SHA-256 output is always 32 bytes, so the buffer is sized before the call writes into it.
Bytes sha256(const Bytes& bytes) {
    Bytes digest(32);
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return digest;
}

// With a null output pointer, i2d_X509 allocates the buffer itself and returns its length; the
// bytes are copied into the vector and the OpenSSL buffer is freed here.
Bytes derOf(X509* cert) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    Bytes der(out, out + n);
    OPENSSL_free(out);
    return der;
}

// A self-signed P-256 attestation certificate for the key.
Bytes attestationCertificate(EVP_PKEY* key) {
    // The certificate is valid from now for 3600 seconds. Its issuer is set to its own subject
    // name, and it is signed with the very key it carries, which makes it self-signed.
    crypto::OpenSslPtr<X509, X509_free> cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Attestation"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key);
    X509_sign(cert.get(), key, EVP_sha256());
    return derOf(cert.get());
}

// Two-call pattern: the first EVP_DigestSign, with a null buffer, reports the largest possible
// length; the second writes the signature. The resize trims to the real length, since DER-encoded
// ECDSA signatures vary in size.
Bytes sign(EVP_PKEY* key, const Bytes& message) {
    crypto::MdCtxPtr ctx(EVP_MD_CTX_new());
    std::size_t length = 0;
    EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA2-256", nullptr, nullptr, key, nullptr);
    EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size());
    Bytes signature(length);
    EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size());
    signature.resize(length);
    return signature;
}

// One registration made by the library's own authenticator, as "none" and as packed with a certificate, and what
// the bare verification needs: the attestation key, the signed bytes and the signature.
struct Registrations {
    PublicKeyCredentialCreationOptions options;
    Bytes certificate;
    PublicKeyCredential none;
    PublicKeyCredential packed;
    crypto::PkeyPtr attestationKey;
    Bytes signedBytes;
    Bytes signature;
};

// The function-local static builds everything once, on first use. Key generation, signing and
// certificate creation therefore stay out of every timed loop, and all benchmarks share the same
// data.
const Registrations& registrations() {
    static const Registrations made = [] {
        Registrations r;
        r.options = *server::CredentialCreationBuilder()
                         .challenge(kChallenge)
                         .user("dXNlci0x", "alice@example.org", "Alice", std::nullopt)
                         .rp(kRpId, "Example", std::nullopt)
                         .add_public_key_credential_param({CoseAlgorithmIdentifier::ES256})
                         .build();
        // -7 is the COSE identifier for ES256, the one algorithm the options allow.
        const std::int64_t es256[] = {-7};
        const WebAuthnCreationResponse created("6d0d2f2a-8c59-4f0c-9e1d-3b1a2c4d5e6f", kCredentialId, kRpId, 0x59,
                                               es256);
        const std::string json = R"({"type":"webauthn.create","challenge":")" + kChallenge + R"(","origin":")" +
                                 kOrigin + R"(","crossOrigin":false})";
        const Bytes clientData(json.begin(), json.end());
        const auto credential = [&](Bytes attestationObject) {
            return PublicKeyCredential::from_raw(
                {.id = kCredentialIdText,
                 .raw_id = kCredentialId,
                 .response = AuthenticatorAttestationResponseRaw{.client_data_json = clientData,
                                                                 .attestation_object = std::move(attestationObject)}});
        };
        // The authenticator's attestation object is used unchanged for the "none" registration.
        r.none = credential(created.getAttestationObject());

        // A packed statement's signature covers the raw authenticator data followed by the SHA-256
        // of the client data JSON, so those bytes are concatenated here in that order.
        auto object = *AttestationObject::from_bytes(created.getAttestationObject());
        r.attestationKey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        r.signedBytes = object.raw_auth_data;
        const Bytes clientDataHash = sha256(clientData);
        r.signedBytes.insert(r.signedBytes.end(), clientDataHash.begin(), clientDataHash.end());
        r.signature = sign(r.attestationKey.get(), r.signedBytes);
        // Only the format and the statement are replaced. The authenticator data is left as it
        // was, so the signature made above still covers it.
        object.fmt = "packed";
        r.certificate = attestationCertificate(r.attestationKey.get());
        // The statement holds algorithm -7, the signature, and an array containing the single
        // certificate; its last member is left empty.
        object.att_stmt =
            Packed{-7, r.signature, cbor::Value::array({cbor::Value::bytes(r.certificate)}), std::nullopt};
        r.packed = credential(*AttestationObject::to_bytes(std::move(object)));
        return r;
    }();
    return made;
}

// The verifier is constructed inside the loop, so its setup is timed with verify(). A failed
// verification stops the benchmark with the library's message rather than timing a failure path.
// DoNotOptimize keeps the result from being discarded.
void verifyRegistration(benchmark::State& state, const PublicKeyCredential& credential) {
    const auto& r = registrations();
    for (auto _ : state) {
        server::CredentialCreationVerifier verifier(credential, r.options, kOrigin);
        auto result = verifier.verify();
        if (!result)
            state.SkipWithError(result.error().message().c_str());
        benchmark::DoNotOptimize(result);
    }
}

void BM_VerifyPackedEs256Registration(benchmark::State& state) {
    verifyRegistration(state, registrations().packed);
}
BENCHMARK(BM_VerifyPackedEs256Registration);

void BM_VerifyNoneRegistration(benchmark::State& state) {
    verifyRegistration(state, registrations().none);
}
BENCHMARK(BM_VerifyNoneRegistration);

// True only when both calls return 1. EVP_DigestVerify returns 0 for a wrong signature and a
// negative value for other errors, so comparing to 1 counts both as failure.
bool openSslVerify(const Registrations& r, EVP_PKEY* key) {
    crypto::MdCtxPtr ctx(EVP_MD_CTX_new());
    return EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA2-256", nullptr, nullptr, key, nullptr) == 1 &&
           EVP_DigestVerify(ctx.get(), r.signature.data(), r.signature.size(), r.signedBytes.data(),
                            r.signedBytes.size()) == 1;
}

// The packed statement's signature over the same bytes, checked by OpenSSL with a key it already holds.
void BM_OpenSslEs256Verification(benchmark::State& state) {
    // The same key object is reused on every iteration. The timed work is the context allocation,
    // the digest and the ECDSA check.
    const auto& r = registrations();
    for (auto _ : state)
        if (!openSslVerify(r, r.attestationKey.get()))
            state.SkipWithError("OpenSSL verification failed");
}
BENCHMARK(BM_OpenSslEs256Verification);

// The same with the key taken from the attestation certificate's bytes, as a verifier receives it.
void BM_OpenSslCertificateAndEs256Verification(benchmark::State& state) {
    const auto& r = registrations();
    for (auto _ : state) {
        // d2i_X509 advances p past what it parsed, so p is reset to the start on each iteration.
        const unsigned char* p = r.certificate.data();
        // X509_get0_pubkey returns a key owned by the certificate. cert therefore lives to the end
        // of the loop body, until openSslVerify has returned.
        crypto::OpenSslPtr<X509, X509_free> cert(d2i_X509(nullptr, &p, static_cast<long>(r.certificate.size())));
        if (!cert || !openSslVerify(r, X509_get0_pubkey(cert.get())))
            state.SkipWithError("OpenSSL verification failed");
    }
}
BENCHMARK(BM_OpenSslCertificateAndEs256Verification);

} // namespace

// Runs the benchmarks through TimesReporter and returns 1 if that fails. Each ratio is printed
// only when ratio() yields a value, for instance not when a filter left one of the two benchmarks
// out.
int main(int argc, char** argv) {
    keel::bench::TimesReporter reporter;
    if (!keel::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    const char* keyHeld = "BM_OpenSslEs256Verification";
    const char* fromCertificate = "BM_OpenSslCertificateAndEs256Verification";
    // The figure is printed as the packed registration over the key-held check: 90 µs against 45
    // µs would read 2.00x, exactly the target.
    if (const auto packed = reporter.ratio("BM_VerifyPackedEs256Registration", keyHeld))
        std::printf("packed ES256 registration / bare OpenSSL ES256 verification with the key at hand: %.2fx "
                    "(target: at most 2.00x)\n",
                    *packed);
    // Against the certificate-parsing baseline the ratio comes out lower, because d2i_X509 adds
    // cost to the baseline that the key-held run does not pay.
    if (const auto packed = reporter.ratio("BM_VerifyPackedEs256Registration", fromCertificate))
        std::printf("packed ES256 registration / bare OpenSSL d2i_X509 and ES256 verification: %.2fx\n", *packed);
    if (const auto none = reporter.ratio("BM_VerifyNoneRegistration", keyHeld))
        std::printf("none registration / bare OpenSSL ES256 verification with the key at hand: %.2fx\n", *none);
    return 0;
}
