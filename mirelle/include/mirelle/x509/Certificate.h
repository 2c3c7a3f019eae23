#pragma once

// The library's X.509 certificate reader over OpenSSL, with two checks of its own on top: nothing may follow the
// certificate, and the outer signature algorithm must be the one inside the to-be-signed part. It checks no
// signature, validity period or chain; verifyChain does that for callers that have trust anchors.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <openssl/x509.h>

namespace mirelle::x509 {

class Certificate {
public:
    // An extension's criticality and the content of its extnValue OCTET STRING (the DER of the value inside).
    struct Extension {
        bool critical = false;
        std::vector<std::uint8_t> value;
    };

    // The certificate's own DER bytes.
    const std::vector<std::uint8_t>& der() const noexcept { return der_; }
    // 1, 2 or 3.
    long version() const noexcept;
    // The SubjectPublicKeyInfo exactly as it stands in the certificate.
    std::span<const std::uint8_t> subjectPublicKeyInfo() const noexcept;
    // True when the subject has no relative distinguished names.
    bool subjectIsEmpty() const noexcept;
    // The first extension with this dotted object identifier, when there is one.
    std::optional<Extension> extension(const char* oid) const;
    // The OpenSSL object, owned by this certificate (valid as long as it is).
    X509* openssl() const noexcept { return x509_.get(); }

private:
    friend std::expected<Certificate, std::string> parseCertificate(std::span<const std::uint8_t>, bool);
    Certificate() = default;

    std::shared_ptr<X509> x509_; // immutable once parsed, so copies share it
    std::vector<std::uint8_t> der_;
    std::size_t spkiOffset_ = 0, spkiSize_ = 0;
};

// The dotted text of an object identifier ("2.5.29.17"); empty when it does not fit 127 characters.
std::string oidText(const ASN1_OBJECT* object);

// One DER certificate and nothing after it. Failures are texts: "Parsing requires more data", "Parsing requires N
// bytes/chars", "Parsing Error: …", "Trailing data after certificate", "Certificate signature algorithm does not
// match the TBSCertificate algorithm".
std::expected<Certificate, std::string> parse_certificate(std::span<const std::uint8_t> der);

// The same checks on the certificate at the start of the bytes, with whatever follows it ignored.
std::expected<Certificate, std::string> parse_leading_certificate(std::span<const std::uint8_t> der);

// Checks that chain[0] is issued, through the certificates after it (in any order), by one of the trust anchors,
// every certificate being valid at the given time. An anchor need not be self-signed: an intermediate given as an
// anchor ends the chain there. Failure texts name OpenSSL's reason, e.g. "certificate has expired".
std::expected<void, std::string> verifyChain(std::span<const Certificate> chain, std::span<const Certificate> anchors,
                                             std::chrono::system_clock::time_point at);

} // namespace mirelle::x509
