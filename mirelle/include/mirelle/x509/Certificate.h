#pragma once

// The library's X.509 certificate reader over OpenSSL, with two checks of its own on top: nothing may follow the
// certificate, and the outer signature algorithm must be the one inside the to-be-signed part. It checks no
// signature, validity period or chain.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mirelle/Export.h"

struct x509_st; // OpenSSL's X509

namespace mirelle::x509 {

class MIRELLE_API Certificate {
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
    // The OpenSSL object, owned by this certificate (valid as long as it is), for callers that use OpenSSL too.
    x509_st* openssl() const noexcept { return x509_.get(); }

private:
    friend std::expected<Certificate, std::string> parseCertificate(std::span<const std::uint8_t>, bool);
    Certificate() = default;

    std::shared_ptr<x509_st> x509_; // immutable once parsed, so copies share it
    std::vector<std::uint8_t> der_;
    std::size_t spkiOffset_ = 0, spkiSize_ = 0;
};

// One DER certificate and nothing after it. Failures are texts: "Parsing requires more data", "Parsing requires N
// bytes/chars", "Parsing Error: …", "Trailing data after certificate", "Certificate signature algorithm does not
// match the TBSCertificate algorithm".
MIRELLE_API std::expected<Certificate, std::string> parse_certificate(std::span<const std::uint8_t> der);

} // namespace mirelle::x509
