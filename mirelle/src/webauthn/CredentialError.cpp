/*
 * Gives each credential error kind its message and debug name from one table; the Other kind
 * carries its own text instead.
 */
#include "mirelle/webauthn/CredentialError.h"

#include "util/DebugText.h"

namespace mirelle::webauthn {
namespace {

struct CredentialWords {
    const char* name;
    const char* message;
};

// Indexed by the Kind's underlying value, so the entries must stay in the enumeration's order;
// Other's empty message is never read, because both methods handle Other first.
constexpr CredentialWords kCredentialWords[] = {
    {"RequestType", "Wrong request type"},
    {"Challenge", "Challenges do not match"},
    {"Origin", "Wrong origin"},
    {"Rp", "Wrong rp ID"},
    {"UserPresentFlag", "Missing user present flag"},
    {"UserVerifiedFlag", "Missing user verified flag"},
    {"Extensions", "Extensions should not be present"},
    {"KeyType", "wrong key type"},
    {"CertificateMissing", "Certificate is missing"},
    {"CertificateNotSupported", "Ecdaaa certificate is not supported"},
    {"AttestationMissing", "Missing attested credential data"},
    {"AttestationNotSupported", "Attestation format is not supported"},
    {"AttestationSignature", "Attestation signature is invalid"},
    {"Other", ""},
};

} // namespace

CredentialError CredentialError::other(std::string text) {
    CredentialError error(Kind::Other);
    error.text_ = std::move(text);
    return error;
}

std::string CredentialError::message() const {
    if (kind_ == Kind::Other)
        return text_;
    return kCredentialWords[static_cast<std::size_t>(kind_)].message;
}

std::string CredentialError::debugText() const {
    // For example, other("bad") debug-prints as Other followed by debugQuote's rendering of bad in
    // parentheses.
    if (kind_ == Kind::Other)
        return "Other(" + debugQuote(text_) + ")";
    return kCredentialWords[static_cast<std::size_t>(kind_)].name;
}

} // namespace mirelle::webauthn
