// Certificates reach the library inside attestation statements and U2F registrations, from clients. Arbitrary
// bytes go through the certificate reader and everything a verifier then asks of a certificate.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/FuzzCheck.h"
#include "mirelle/x509/Certificate.h"
#include "x509/CertificateChecks.h"

using namespace mirelle;

namespace {

using keel::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto cert = x509::parse_certificate(input);
    const auto leading = x509::parse_leading_certificate(input);
    if (!cert) {
        check(!cert.error().empty());
        return 0;
    }
    // A certificate that reads whole also reads as a leading certificate, with the same bytes.
    check(leading.has_value() && leading->der() == cert->der());
    check(cert->der().size() == size);
    const auto spki = cert->subjectPublicKeyInfo();
    check(!spki.empty() && spki.data() >= cert->der().data() &&
          spki.data() + spki.size() <= cert->der().data() + cert->der().size());
    (void)cert->version();
    (void)cert->subjectIsEmpty();
    (void)cert->extension("2.5.29.17");
    (void)cert->extension("1.3.6.1.4.1.45724.1.1.4");
    const x509::Certificate chain[] = {*cert};
    (void)x509::verifyChain(chain, chain, std::chrono::system_clock::now());
    return 0;
}
