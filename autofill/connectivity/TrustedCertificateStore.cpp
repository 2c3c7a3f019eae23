/*
 * Matches a server's leaf certificate against the sealed trust list. The ServerTrust overload
 * takes the chain and the network clock's time and hands them to the chain overload. That overload
 * opens the list with the stored key and scans its entries for host, port, fingerprint and expiry.
 */
#include "autofill/connectivity/TrustedCertificateStore.h"

#include <openssl/sha.h>

#include "autofill/connectivity/NetworkClock.h"
#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillKeyStore.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/TrustedCertificates.h"
#include "autofill/support/Hex.h"
#include "autofill/support/Text.h"

namespace keelfill::TrustedCertificateStore {

std::string fingerprint(std::span<const std::uint8_t> der) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(der.data(), der.size(), digest);
    // The 32 digest bytes become 64 upper-case digits, the case that each entry's fingerprint is
    // raised to before comparing.
    return hex::encode(digest, hex::Case::upper);
}

bool trusts(ServerTrust& trust, std::string_view host, std::int64_t port) {
    const auto chain = trust.certificateChain();
    return trusts(chain, host, port, NetworkClock::secondsSince1970());
}

bool trusts(std::span<const Bytes> chain, std::string_view host, std::int64_t port, std::int64_t now) {
    if (chain.empty())
        return false;
    const auto key = AutofillKeyStore::read();
    if (!key)
        return false;
    const auto& root = AutofillPaths::root();
    if (!root)
        return false;
    const auto list =
        AutofillContainer::open<TrustedCertificates>(*root / AutofillPaths::globalFolder / fileName, *key);
    if (!list)
        return false;
    if (!list->certificates)
        return false;

    // Only the first certificate of the chain, the leaf, is compared; intermediates and the root
    // play no part.
    const std::string leaf = fingerprint(chain.front());
    const std::string wantedHost = text::lower(host);
    for (const auto& entry : *list->certificates) {
        if (!entry.host || text::lower(*entry.host) != wantedHost)
            continue;
        // The port must be equal exactly: an entry for 8443 never matches a challenge for 443.
        if (!entry.port || *entry.port != port)
            continue;
        if (!entry.fingerprint || text::upper(*entry.fingerprint) != leaf)
            continue;
        // An entry without an expiry counts as expired.
        if (!(now < entry.expiresAt.value_or(0)))
            continue;
        // Reached only when expiresAt is later than now: with expiresAt 1000, now 999 matches and
        // now 1000 does not.
        return true;
    }
    return false;
}

} // namespace keelfill::TrustedCertificateStore
