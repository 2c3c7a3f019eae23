/*
 * Ties attestation certificates to the registration they attest by reading their DER extensions.
 * The AAGUID check compares an optional extension's single OCTET STRING with the authenticator
 * data's AAGUID. The Android check first compares the certificate key with the credential key. It
 * then walks the key description's first eight fields, taking the challenge from field 4 and the
 * software and hardware authorization lists from fields 6 and 7. Android refusals are credential
 * errors with a text of their own, while an AAGUID mismatch is a certificate error.
 */
#include "webauthn/server/AttestationCertificateChecks.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "crypto/Verify.h"
#include "mirelle/webauthn/server/SignatureChecks.h"
#include "webauthn/server/PublicKeys.h"
#include "x509/CertificateChecks.h"
#include "x509/Der.h"

namespace mirelle::webauthn::server {

namespace {

using namespace x509::der;

std::unexpected<Error> refuse(std::string text) {
    return std::unexpected(Error::credential(CredentialError::other(std::move(text))));
}

// Context-specific tag number whose presence in an AuthorizationList marks the key as usable by
// every application.
constexpr std::uint32_t kTagAllApplications = 600;

// Whether an AuthorizationList says the key serves all applications; nothing when it is not a list.
std::optional<bool> validForAllApplications(const Element& list) {
    if (!list.is(TagClass::Universal, true, kSequence))
        return std::nullopt;
    Sequence entries(list.content);
    // One matching entry decides the answer, but the loop still reads to the end, so a malformed
    // later entry turns the whole list into nothing.
    bool all = false;
    while (!entries.atEnd()) {
        auto entry = entries.next();
        // Every entry must be context-specific and constructed; a universal or primitive entry
        // makes the list malformed.
        if (!entry || entry->tagClass != TagClass::ContextSpecific || !entry->constructed)
            return std::nullopt;
        all = all || entry->number == kTagAllApplications;
    }
    return all;
}

} // namespace

std::expected<void, Error> checkCertificateAaguid(const x509::Certificate& certificate,
                                                  const std::array<std::uint8_t, 16>& aaguid) {
    const auto extension = certificate.extension("1.3.6.1.4.1.45724.1.1.4");
    // Without the extension there is nothing to compare, so the check passes.
    if (!extension)
        return {};
    std::span<const std::uint8_t> rest(extension->value);
    auto value = read(rest);
    // The value must be exactly one primitive OCTET STRING with no trailing bytes, and its content
    // must equal all 16 AAGUID bytes; a longer or shorter content fails the equality.
    if (!value || !rest.empty() || !value->is(TagClass::Universal, false, kOctetString) ||
        !std::ranges::equal(value->content, aaguid))
        return std::unexpected(
            Error::certificate("AAGUID extension does not match the AAGUID of the authenticator data"));
    return {};
}

std::expected<void, Error> checkAndroidKeyCertificate(const x509::Certificate& certificate,
                                                      const CredentialPublicKey& credential_public_key,
                                                      std::span<const std::uint8_t> client_data_hash) {
    const EVP_PKEY* certificateKey = x509::certificatePublicKey(certificate);
    crypto::PkeyPtr credentialKey = credential_key_to_openssl(credential_public_key);
    // EVP_PKEY_eq returns 1 only for matching keys, so 0 or a negative result refuses, as does a
    // credential key that cannot be converted.
    if (!certificateKey || !credentialKey || EVP_PKEY_eq(certificateKey, credentialKey.get()) != 1)
        return refuse("Attestation certificate key does not match the credential public key");

    const auto extension = certificate.extension("1.3.6.1.4.1.11129.2.1.17");
    if (!extension)
        return refuse("Android key description is missing");
    const auto malformed = [] { return refuse("Android key description is malformed"); };
    std::span<const std::uint8_t> rest(extension->value);
    auto description = read(rest);
    if (!description || !rest.empty() || !description->is(TagClass::Universal, true, kSequence))
        return malformed();
    Sequence fields(description->content);
    std::vector<Element> elements;
    // Only the first eight fields are parsed; anything after them is not read. Fewer than eight
    // fields is malformed.
    while (!fields.atEnd() && elements.size() < 8) {
        auto element = fields.next();
        if (!element)
            return malformed();
        elements.push_back(*element);
    }
    if (elements.size() < 8 || !elements[4].is(TagClass::Universal, false, kOctetString))
        return malformed();
    const auto software = validForAllApplications(elements[6]);
    const auto hardware = validForAllApplications(elements[7]);
    if (!software || !hardware)
        return malformed();

    // Structure is validated before content, so a description that is both malformed and
    // mismatched reports malformed.
    if (!std::ranges::equal(elements[4].content, client_data_hash))
        return refuse("Android key attestation challenge does not match the client data");
    // Either list granting all applications refuses.
    if (*software || *hardware)
        return refuse("Android key is valid for all applications");
    return {};
}

} // namespace mirelle::webauthn::server
