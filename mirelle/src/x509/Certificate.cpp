/*
 * Parses one DER certificate twice over: OpenSSL decodes it into an X509, and the library's own
 * DER reader walks the same bytes to find the raw algorithm identifiers and SubjectPublicKeyInfo
 * that the decoded form hides. parseCertificate reads the outer element itself first, so input
 * that is cut short or malformed gets a precise text. It then requires OpenSSL to consume exactly
 * that element, and the two signature algorithm encodings to match byte for byte. The resulting
 * Certificate keeps the X509 and its own copy of the DER, and finds the SubjectPublicKeyInfo by an
 * offset into that copy. verifyChain builds a throwaway OpenSSL store and context on each call,
 * and the functions here empty OpenSSL's thread error queue once they have read it.
 */
#include "mirelle/x509/Certificate.h"
#include "x509/CertificateChecks.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>

#include "crypto/OpenSsl.h"
#include "x509/Der.h"

namespace mirelle::x509 {

namespace {

using StorePtr = crypto::OpenSslPtr<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = crypto::OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
// The stack does not own the certificates it lists.
struct StackDeleter {
    // The certificates pushed onto this stack stay alive because the caller's Certificate objects
    // hold them for the whole verifyChain call.
    void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_free(stack); }
};
using StackPtr = std::unique_ptr<STACK_OF(X509), StackDeleter>;

// Turns the DER reader's failure into the text that parseCertificate reports. Malformed breaks out
// of the switch to share the last line, e.g. "Parsing Error: indefinite length".
std::string readErrorText(const der::ReadError& error) {
    switch (error.kind) {
    case der::ReadError::Kind::Incomplete:
        return "Parsing requires more data";
    case der::ReadError::Kind::NeedsBytes:
        return fmt::format("Parsing requires {} bytes/chars", error.needed);
    case der::ReadError::Kind::Malformed:
        break;
    }
    return "Parsing Error: " + error.what;
}

// Reports the oldest error on OpenSSL's queue by its reason text, or "invalid certificate" when
// the queue is empty or the code has no reason string. It then empties the queue so that later
// calls start clean.
std::string openSslParseError() {
    const unsigned long code = ERR_get_error();
    std::string kind = "invalid certificate";
    if (code != 0)
        if (const char* reason = ERR_reason_error_string(code))
            kind = reason;
    ERR_clear_error();
    return "Parsing Error: " + kind;
}

// The raw AlgorithmIdentifier of the to-be-signed part and of the outer certificate, and the raw
// SubjectPublicKeyInfo. OpenSSL has already accepted the structure, so a failure here means it read something
// this walk does not: treat that as a parse error too.
struct RawParts {
    std::span<const std::uint8_t> innerAlgorithm, outerAlgorithm, spki;
};

// Walks Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature } and the leading
// fields of tbsCertificate. It takes only the contents of the two algorithm identifiers, but the
// whole SubjectPublicKeyInfo encoding with its header, since that is what subjectPublicKeyInfo()
// hands out.
std::expected<RawParts, std::string> rawParts(std::span<const std::uint8_t> certificate) {
    const auto bad = [] { return std::unexpected(std::string("Parsing Error: unexpected certificate structure")); };
    auto rest = certificate;
    auto outer = der::read(rest);
    if (!outer || !outer->is(der::TagClass::Universal, true, der::kSequence))
        return bad();
    der::Sequence cert(outer->content);
    auto tbs = cert.next();
    auto outerAlgorithm = cert.next();
    if (!tbs || !outerAlgorithm || !outerAlgorithm->is(der::TagClass::Universal, true, der::kSequence))
        return bad();
    der::Sequence fields(tbs->content);
    // The [0] version is optional: nextIf consumes it only when its tag matches, and otherwise
    // leaves the serial number as the next element.
    bool hasVersion = false;
    if (!fields.nextIf(der::TagClass::ContextSpecific, true, 0, hasVersion) && hasVersion)
        return bad();
    // Issuer, validity and subject are only stepped over; their contents are not checked here.
    auto serial = fields.next();
    auto innerAlgorithm = fields.next();
    auto issuer = fields.next();
    auto validity = fields.next();
    auto subject = fields.next();
    auto spki = fields.next();
    if (!serial || !innerAlgorithm || !issuer || !validity || !subject || !spki ||
        !innerAlgorithm->is(der::TagClass::Universal, true, der::kSequence) ||
        !spki->is(der::TagClass::Universal, true, der::kSequence))
        return bad();
    return RawParts{innerAlgorithm->content, outerAlgorithm->content, spki->whole};
}

} // namespace

// With no_name set to 1, OBJ_obj2txt writes only the numeric dotted form. A result of 128 or more
// means the text did not fit, and then the result is empty rather than cut off.
std::string oidText(const ASN1_OBJECT* object) {
    char buffer[128];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n))
                                                                : std::string();
}

// X509_get_version is zero-based, so an X.509 v3 certificate, stored as 2, gives 3.
long Certificate::version() const noexcept {
    return X509_get_version(x509_.get()) + 1;
}

// The offset and size were measured against the DER copy in der_, so the span points into this
// object's own bytes.
std::span<const std::uint8_t> Certificate::subjectPublicKeyInfo() const noexcept {
    return std::span<const std::uint8_t>(der_).subspan(spkiOffset_, spkiSize_);
}

bool Certificate::subjectIsEmpty() const noexcept {
    return X509_NAME_entry_count(X509_get_subject_name(x509_.get())) == 0;
}

// Searches linearly by dotted OID text and returns the first match, with its critical flag and a
// copy of the extnValue octets; a second extension with the same OID is never seen.
std::optional<Certificate::Extension> Certificate::extension(const char* oid) const {
    const int count = X509_get_ext_count(x509_.get());
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* ext = X509_get_ext(x509_.get(), i);
        if (oidText(X509_EXTENSION_get_object(ext)) != oid)
            continue;
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
        const auto* bytes = ASN1_STRING_get0_data(data);
        return Extension{X509_EXTENSION_get_critical(ext) != 0,
                         std::vector<std::uint8_t>(bytes, bytes + ASN1_STRING_length(data))};
    }
    return std::nullopt;
}

std::expected<Certificate, std::string> parseCertificate(std::span<const std::uint8_t> der, bool trailingAllowed) {
    auto rest = der;
    auto outer = der::read(rest);
    if (!outer)
        return std::unexpected(readErrorText(outer.error()));
    if (!outer->is(der::TagClass::Universal, true, der::kSequence))
        return std::unexpected(std::string("Parsing Error: unexpected tag"));

    // Cleared before d2i_X509 so that openSslParseError reads this call's error, not one left by
    // earlier OpenSSL use.
    ERR_clear_error();
    const unsigned char* p = outer->whole.data();
    X509* raw = d2i_X509(nullptr, &p, static_cast<long>(outer->whole.size()));
    if (!raw)
        return std::unexpected(openSslParseError());
    std::shared_ptr<X509> x509(raw, X509_free);
    // OpenSSL must end exactly where the outer header said the element ends; a mismatch means the
    // two readers disagree on the structure.
    if (p != outer->whole.data() + outer->whole.size())
        return std::unexpected(std::string("Parsing Error: unexpected certificate structure"));
    // der::read advanced rest past the certificate, so anything left in it is trailing data, which
    // only parse_leading_certificate accepts.
    if (!rest.empty() && !trailingAllowed)
        return std::unexpected(std::string("Trailing data after certificate"));

    auto parts = rawParts(outer->whole);
    if (!parts)
        return std::unexpected(parts.error());
    // The two identifiers are compared as raw content bytes, so the same algorithm encoded two
    // ways (for instance with and without NULL parameters) is refused.
    if (!std::ranges::equal(parts->innerAlgorithm, parts->outerAlgorithm))
        return std::unexpected(
            std::string("Certificate signature algorithm does not match the TBSCertificate algorithm"));

    Certificate certificate;
    certificate.x509_ = std::move(x509);
    certificate.der_.assign(outer->whole.begin(), outer->whole.end());
    // spki lies inside outer->whole, so its distance from the start of that element is also its
    // offset in the copy held in der_.
    certificate.spkiOffset_ = static_cast<std::size_t>(parts->spki.data() - outer->whole.data());
    certificate.spkiSize_ = parts->spki.size();
    return certificate;
}

std::expected<Certificate, std::string> parse_certificate(std::span<const std::uint8_t> der) {
    return parseCertificate(der, false);
}

// The key is borrowed from the X509 that the certificate holds and must not be freed. On failure,
// the errors that decoding queued are dropped.
EVP_PKEY* certificatePublicKey(const Certificate& certificate) noexcept {
    EVP_PKEY* key = X509_get0_pubkey(certificate.openssl());
    if (!key)
        ERR_clear_error();
    return key;
}

std::expected<Certificate, std::string> parse_leading_certificate(std::span<const std::uint8_t> der) {
    return parseCertificate(der, true);
}

// chain[0] is the target and the rest are offered as untrusted intermediates; the anchors go into
// a store made for this call only.
std::expected<void, std::string> verifyChain(std::span<const Certificate> chain, std::span<const Certificate> anchors,
                                             std::chrono::system_clock::time_point at) {
    if (chain.empty())
        return std::unexpected(std::string("Certificate chain is empty"));
    if (anchors.empty())
        return std::unexpected(std::string("Certificate chain is not trusted: no trust anchors given"));
    StorePtr store(X509_STORE_new());
    StackPtr untrusted(sk_X509_new_null());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    // An allocation failure is thrown, not reported as an untrusted chain.
    if (!store || !untrusted || !ctx)
        throw std::bad_alloc();
    for (const auto& anchor : anchors)
        if (X509_STORE_add_cert(store.get(), anchor.openssl()) != 1)
            ERR_clear_error(); // the same anchor twice
    // Index 0 is skipped because the target is given to X509_STORE_CTX_init on its own.
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (sk_X509_push(untrusted.get(), chain[i].openssl()) <= 0)
            throw std::bad_alloc();
    if (X509_STORE_CTX_init(ctx.get(), store.get(), chain[0].openssl(), untrusted.get()) != 1)
        throw std::bad_alloc();
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // to_time_t drops any fraction of a second, so validity is judged at whole-second precision.
    X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(at));
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    const int ok = X509_verify_cert(ctx.get());
    // The reason is read from the context, not from the error queue, which is then emptied
    // whatever the outcome.
    const int error = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (ok == 1)
        return {};
    return std::unexpected(fmt::format("Certificate chain is not trusted: {}", X509_verify_cert_error_string(error)));
}

} // namespace mirelle::x509
