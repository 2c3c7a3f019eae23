/*
 * Turns credential and attestation keys into OpenSSL keys and checks signatures with them.
 * assertionKey is the one place that pairs a COSE algorithm with a key shape.
 * check_credential_public_key runs it without building a key, for registration, and
 * verify_assertion_signature runs it with one, so both report the same errors for the same key.
 * RSA numbers pass through rsa_public_key's size and exponent rules whether they come from a COSE
 * key or from a certificate's SubjectPublicKeyInfo. Attestation signatures use the certificate's
 * key, chosen by the statement algorithm.
 */
#include "mirelle/webauthn/server/SignatureChecks.h"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "codec/Hex.h"
#include "crypto/EcKey.h"
#include "crypto/Verify.h"
#include "mirelle/webauthn/server/CredentialCreationBuilder.h"
#include "webauthn/server/PublicKeys.h"
#include "x509/CertificateChecks.h"
#include "x509/Der.h"

namespace mirelle::webauthn::server {

namespace {

// Above the maximum a key is rejected before any OpenSSL work; below the minimum it is rejected
// only after the key has been built.
constexpr std::size_t kMaxRsaBits = 8192;
constexpr std::size_t kMinRsaBits = 2048;

// Wraps a text as a credential error of kind other, the form the algorithm and signature failures
// below take.
std::unexpected<Error> credentialOther(std::string text) {
    return std::unexpected(Error::credential(CredentialError::other(std::move(text))));
}

// Leading zero bytes carry no value in an unsigned big-endian number, so callers measure and
// compare without them; all zeros yield an empty span.
std::span<const std::uint8_t> stripLeadingZeros(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && bytes.front() == 0)
        bytes = bytes.subspan(1);
    return bytes;
}

std::size_t significantBits(std::span<const std::uint8_t> bytes) {
    bytes = stripLeadingZeros(bytes);
    if (bytes.empty())
        return 0;
    // Example: {0x00, 0x01, 0x00} strips to {0x01, 0x00}, giving 8 bits for the low byte plus 1
    // for the top byte 0x01, so 9.
    std::size_t bits = (bytes.size() - 1) * 8;
    for (std::uint8_t top = bytes.front(); top; top >>= 1)
        ++bits;
    return bits;
}

// a < b for unsigned big-endian numbers.
bool lessThan(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    a = stripLeadingZeros(a);
    b = stripLeadingZeros(b);
    // After stripping, the longer number is the larger, and equal lengths compare byte by byte.
    // Example: {0x00, 0x03} is less than {0x01, 0x00} because 1 byte is shorter than 2.
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::ranges::lexicographical_compare(a, b);
}

// The point of an EC2 or OKP key, or the error for a key without coordinates.
std::expected<std::vector<std::uint8_t>, Error> pointOf(const Coordinates& coords) {
    // A key without coordinates fails here with a plain error. The Ed25519 path calls this first
    // so that xOf never reaches the None alternative.
    if (std::holds_alternative<Coordinates::None>(coords.point))
        return std::unexpected(Error::other("Expected coordinates found nothing"));
    return coords.to_vec();
}

// Precondition: the point is Compressed or Uncompressed; on None, std::get throws
// std::bad_variant_access.
const std::vector<std::uint8_t>& xOf(const Coordinates& coords) {
    if (const auto* c = std::get_if<Coordinates::Compressed>(&coords.point))
        return c->x;
    return std::get<Coordinates::Uncompressed>(coords.point).x;
}

std::string derReason(const x509::der::ReadError& error) {
    // Both shortage kinds report as truncated; a malformed read keeps its own text.
    switch (error.kind) {
    case x509::der::ReadError::Kind::Incomplete:
    case x509::der::ReadError::Kind::NeedsBytes:
        return "truncated";
    case x509::der::ReadError::Kind::Malformed:
        break;
    }
    return error.what;
}

// A credential key as the assertion check uses it: an OpenSSL key with the digest of its algorithm (RS256, ES256,
// ES384), or the 32 bytes of an Ed25519 key.
struct AssertionKey {
    // Set for RSA keys, and for EC keys when built, with digest naming the hash. It is null for
    // Ed25519 and for an EC key checked without build.
    crypto::PkeyPtr key;
    const char* digest = nullptr;
    // Points into the coordinates of the CredentialPublicKey it came from, so it is valid only
    // while that key lives; it is empty except for Ed25519.
    std::span<const std::uint8_t> ed25519;
};

// Every check of the key itself, before any signature is looked at: it must fit its algorithm ("Unsupported
// algorithm") and be a key a verifier can use. Without `build` an EC point is only decoded into its curve's group,
// far cheaper than the OpenSSL key a signature check needs, and no key is returned for it.
std::expected<AssertionKey, Error> assertionKey(const CredentialPublicKey& key, bool build) {
    const auto unsupported = [] { return credentialOther("Unsupported algorithm"); };
    const auto invalid = [] { return credentialOther("Invalid public key or signature"); };

    // Dispatch is on the declared alg alone; a key whose shape does not fit that alg is reported
    // as unsupported, not as invalid.
    switch (key.alg) {
    case -257: { // RS256
        const auto* rsa = std::get_if<CoseKeyInfo::Rsa>(&key.key_info.kind);
        if (!rsa)
            return unsupported();
        // RSA ignores build and always constructs the key. Its failures keep rsa_public_key's text
        // as an other error rather than the generic invalid-key error.
        auto publicKey = rsa_public_key(rsa->n, rsa->e);
        if (!publicKey)
            return std::unexpected(Error::other(publicKey.error()));
        return AssertionKey{std::move(*publicKey), "SHA2-256", {}};
    }
    case -7:    // ES256
    case -35: { // ES384
        const bool p256 = key.alg == -7;
        const auto* ec2 = std::get_if<CoseKeyInfo::EC2>(&key.key_info.kind);
        // Example: alg -7 needs curve P-256 and -35 needs P-384, so an ES256 key on P-384 is
        // unsupported.
        if (!ec2 || ec2->curve != (p256 ? cose::kCurveP256 : cose::kCurveP384))
            return unsupported();
        auto point = pointOf(ec2->coords);
        if (!point)
            return std::unexpected(point.error());
        const auto curve = p256 ? crypto::Curve::P256 : crypto::Curve::P384;
        if (!build) {
            if (!crypto::isPointOnCurve(curve, *point))
                return invalid();
            return AssertionKey{};
        }
        crypto::PkeyPtr publicKey = crypto::ecPublicKeyFromPoint(curve, *point);
        if (!publicKey)
            return invalid();
        return AssertionKey{std::move(publicKey), p256 ? "SHA2-256" : "SHA2-384", {}};
    }
    case -8: { // EdDSA
        const auto* okp = std::get_if<CoseKeyInfo::OKP>(&key.key_info.kind);
        if (!okp || okp->curve != cose::kCurveEd25519)
            return unsupported();
        if (auto point = pointOf(okp->coords); !point)
            return std::unexpected(point.error());
        const auto& x = xOf(okp->coords);
        // Ed25519 needs exactly 32 bytes of x that decode as a curve point; any other length is
        // invalid.
        if (x.size() != 32 || !crypto::isEd25519Point(x))
            return invalid();
        return AssertionKey{nullptr, nullptr, x};
    }
    default:
        return unsupported();
    }
}

// A certificate's public key, when it is an EC key on the named group.
std::expected<EVP_PKEY*, std::string> ecKeyOf(const x509::Certificate& cert, crypto::Curve curve) {
    EVP_PKEY* key = x509::certificatePublicKey(cert);
    if (!key)
        return std::unexpected(std::string("not a readable SubjectPublicKeyInfo"));
    if (!EVP_PKEY_is_a(key, "EC"))
        return std::unexpected(std::string("not an EC key"));
    // The curve must match the statement algorithm: an ES256 statement whose certificate key is on
    // P-384 fails here, and the message names the curve.
    if (!crypto::ecKeyIsOn(key, curve))
        return std::unexpected(fmt::format("not a key on {}", curve == crypto::Curve::P256 ? "P-256" : "P-384"));
    return key;
}

} // namespace

std::expected<crypto::PkeyPtr, std::string> rsa_public_key(std::span<const std::uint8_t> n,
                                                           std::span<const std::uint8_t> e) {
    const std::size_t bits = significantBits(n);
    if (bits == 0)
        return std::unexpected(std::string("Invalid RSA public key: modulus is zero"));
    if (bits > kMaxRsaBits)
        return std::unexpected(fmt::format("Invalid RSA public key: modulus larger than {} bits", kMaxRsaBits));
    // Example: e = {0x00, 0x01, 0x00, 0x01} strips to three bytes, is odd and is below any
    // 2048-bit modulus, so it passes. {0x01} and {0x02} fail the small-value test, and any even
    // exponent fails the parity test.
    const auto exponent = stripLeadingZeros(e);
    if (exponent.empty() || (exponent.size() == 1 && exponent[0] < 3) || !(exponent.back() & 1) ||
        !lessThan(exponent, n))
        return std::unexpected(std::string("Invalid RSA public key: public exponent out of range"));
    if (!(n.back() & 1))
        return std::unexpected(std::string("Invalid RSA public key: modulus is even"));
    // Both numbers reach OpenSSL without leading zeros, so a DER sign byte in n does not count.
    crypto::PkeyPtr key = crypto::rsaPublicKeyFromNumbers(stripLeadingZeros(n), exponent);
    if (!key)
        return std::unexpected(std::string("Invalid RSA public key: key could not be built"));
    // The size floor is tested after construction, so a small key that is also malformed reports
    // the malformation.
    if (bits < kMinRsaBits)
        return std::unexpected(std::string("RSA public key is smaller than 2048 bits"));
    return key;
}

std::expected<crypto::PkeyPtr, std::string> rsa_public_key_from_spki(std::span<const std::uint8_t> der) {
    using namespace x509::der;
    const auto invalid = [](std::string reason) {
        return std::unexpected("Invalid SubjectPublicKeyInfo: " + std::move(reason));
    };
    auto rest = der;
    // The whole input must be one SEQUENCE with nothing after it, holding exactly an algorithm
    // SEQUENCE and a non-empty BIT STRING.
    auto spki = read(rest);
    if (!spki)
        return invalid(derReason(spki.error()));
    if (!spki->is(TagClass::Universal, true, kSequence))
        return invalid("not a SEQUENCE");
    if (!rest.empty())
        return invalid("trailing data");
    Sequence fields(spki->content);
    auto algorithm = fields.next();
    if (!algorithm)
        return invalid(derReason(algorithm.error()));
    auto bitString = fields.next();
    if (!bitString)
        return invalid(derReason(bitString.error()));
    if (!fields.atEnd() || !algorithm->is(TagClass::Universal, true, kSequence) ||
        !bitString->is(TagClass::Universal, false, kBitString) || bitString->content.empty())
        return invalid("unexpected structure");
    Sequence algorithmFields(algorithm->content);
    auto oid = algorithmFields.next();
    if (!oid || !oid->is(TagClass::Universal, false, kObjectIdentifier))
        return invalid("algorithm identifier without an object identifier");

    static constexpr std::uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    // Only the algorithm object identifier is compared. This failure and the parameter failures
    // below report without the SubjectPublicKeyInfo prefix.
    if (!std::ranges::equal(oid->content, kRsaEncryption))
        return std::unexpected(std::string("Certificate public key is not an RSA key"));
    // The parameters must be present and be an empty NULL with nothing after it; an absent
    // parameters field is refused just like a wrong one.
    if (algorithmFields.atEnd())
        return std::unexpected(std::string("RSA public key parameters must be NULL"));
    auto parameters = algorithmFields.next();
    if (!parameters || !parameters->is(TagClass::Universal, false, kNull) || !parameters->content.empty() ||
        !algorithmFields.atEnd())
        return std::unexpected(std::string("RSA public key parameters must be NULL"));
    // The first BIT STRING content byte counts the unused bits at the end. Only 0 is accepted, and
    // the remaining bytes are read as an RSAPublicKey.
    if (bitString->content[0] != 0)
        return std::unexpected(std::string("RSA public key BIT STRING is not byte aligned"));

    const auto invalidKey = [](std::string reason) {
        return std::unexpected("Invalid RSA public key: " + std::move(reason));
    };
    auto keyBytes = bitString->content.subspan(1);
    auto rsaKey = read(keyBytes);
    if (!rsaKey)
        return invalidKey(derReason(rsaKey.error()));
    if (!rsaKey->is(TagClass::Universal, true, kSequence) || !keyBytes.empty())
        return invalidKey("not an RSAPublicKey");
    Sequence numbers(rsaKey->content);
    auto n = numbers.next();
    auto e = numbers.next();
    // Each INTEGER must be non-empty with its top bit clear, since DER reads a set top bit as
    // negative. A leading zero byte is allowed and is stripped later by rsa_public_key.
    if (!n || !e || !numbers.atEnd() || !n->is(TagClass::Universal, false, kInteger) ||
        !e->is(TagClass::Universal, false, kInteger) || n->content.empty() || e->content.empty() ||
        (n->content[0] & 0x80) || (e->content[0] & 0x80))
        return invalidKey("not an RSAPublicKey");
    return rsa_public_key(n->content, e->content);
}

std::expected<void, Error> check_credential_public_key(const CredentialPublicKey& key) {
    auto usable = assertionKey(key, false);
    if (!usable)
        return std::unexpected(usable.error());
    return {};
}

std::expected<void, Error> verify_assertion_signature(const CredentialPublicKey& key,
                                                      std::span<const std::uint8_t> message,
                                                      std::span<const std::uint8_t> signature) {
    auto usable = assertionKey(key, true);
    if (!usable)
        return std::unexpected(usable.error());
    // A built key verifies through OpenSSL with the digest it carries. Otherwise the key is
    // Ed25519, and the signature must be exactly 64 bytes before verifyEd25519 runs.
    const bool verified = usable->key
                              ? crypto::verifyWithKey(usable->key.get(), usable->digest, message, signature)
                              : signature.size() == 64 && crypto::verifyEd25519(usable->ed25519, message, signature);
    if (!verified)
        return credentialOther("Invalid public key or signature");
    return {};
}

std::expected<void, Error> verify_attestation_signature(std::span<const std::uint8_t> certificate,
                                                        CoseAlgorithmIdentifier algorithm,
                                                        std::span<const std::uint8_t> message,
                                                        std::span<const std::uint8_t> signature) {
    auto cert = x509::parse_certificate(certificate);
    if (!cert)
        return std::unexpected(Error::certificate(cert.error()));
    return verify_attestation_signature(*cert, algorithm, message, signature);
}

std::expected<void, Error> verify_attestation_signature(const x509::Certificate& cert,
                                                        CoseAlgorithmIdentifier algorithm,
                                                        std::span<const std::uint8_t> message,
                                                        std::span<const std::uint8_t> signature) {
    const auto badSignature = [] {
        return std::unexpected(Error::credential(CredentialError(CredentialError::Kind::AttestationSignature)));
    };
    switch (algorithm) {
    case CoseAlgorithmIdentifier::RSA: {
        // RSA attestation keys get the SubjectPublicKeyInfo checks plus the same size and exponent
        // rules as credential keys, and always use SHA2-256. Failures here come back as
        // certificate errors.
        auto key = rsa_public_key_from_spki(cert.subjectPublicKeyInfo());
        if (!key)
            return std::unexpected(Error::certificate(key.error()));
        if (!crypto::verifyWithKey(key->get(), "SHA2-256", message, signature))
            return badSignature();
        return {};
    }
    case CoseAlgorithmIdentifier::ES256:
    case CoseAlgorithmIdentifier::ES384: {
        const bool p256 = algorithm == CoseAlgorithmIdentifier::ES256;
        auto key = ecKeyOf(cert, p256 ? crypto::Curve::P256 : crypto::Curve::P384);
        if (!key)
            return std::unexpected(Error::certificate("Unusable certificate public key: " + key.error()));
        if (!crypto::verifyWithKey(*key, p256 ? "SHA2-256" : "SHA2-384", message, signature))
            return badSignature();
        return {};
    }
    default:
        // The number in the message goes through cose_number, so NotSupported, which
        // statementAlgorithm gives for unknown numbers, prints as -65536.
        return credentialOther(
            fmt::format("Unsupported attestation algorithm {}", CredentialCreationBuilder::cose_number(algorithm)));
    }
}

std::optional<std::string> guid_bytes_to_string(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 16)
        return std::nullopt;
    std::string out = codec::hexEncode(bytes);
    // Example: 16 bytes give 32 hex digits, and inserting at 20, 16, 12 and then 8 splits them
    // 8-4-4-4-12 into a 36-character text.
    for (const std::size_t at : {20u, 16u, 12u, 8u}) // from the back, so the earlier places stay put
        out.insert(at, 1, '-');
    return out;
}

crypto::PkeyPtr credential_key_to_openssl(const CredentialPublicKey& key) {
    // RSA numbers here go straight to OpenSSL without rsa_public_key's size and exponent rules. EC
    // keys off P-256 and P-384, OKP keys off Ed25519 or without coordinates, and keys of any other
    // kind all give null.
    if (const auto* rsa = std::get_if<CoseKeyInfo::Rsa>(&key.key_info.kind))
        return crypto::rsaPublicKeyFromNumbers(stripLeadingZeros(rsa->n), stripLeadingZeros(rsa->e));
    if (const auto* ec2 = std::get_if<CoseKeyInfo::EC2>(&key.key_info.kind)) {
        if (ec2->curve != cose::kCurveP256 && ec2->curve != cose::kCurveP384)
            return nullptr;
        const auto point = ec2->coords.to_vec();
        return crypto::ecPublicKeyFromPoint(ec2->curve == cose::kCurveP256 ? crypto::Curve::P256 : crypto::Curve::P384,
                                            point);
    }
    if (const auto* okp = std::get_if<CoseKeyInfo::OKP>(&key.key_info.kind)) {
        if (okp->curve != cose::kCurveEd25519 || std::holds_alternative<Coordinates::None>(okp->coords.point))
            return nullptr;
        return crypto::ed25519PublicKey(xOf(okp->coords));
    }
    return nullptr;
}

} // namespace mirelle::webauthn::server
