/*
 * Decides one handshake's server trust: the system's verdict first, and only for a server the
 * system refuses, a look-up of the trust list under the challenge's host and port.
 */
#include "autofill/connectivity/TrustDelegate.h"

#include <fmt/format.h>

#include "autofill/connectivity/TrustedCertificateStore.h"
#include "autofill/store/ExtensionTrace.h"

namespace keelfill {

TrustDelegate::Disposition TrustDelegate::urlSession(const Challenge& challenge) {
    if (!challenge.serverTrust)
        return Disposition::performDefaultHandling;
    // The list is read only for servers that the system refuses.
    if (challenge.serverTrust->evaluate())
        return Disposition::performDefaultHandling;
    // A port of 0 or less stands for 443, so a challenge without a port is looked up as host:443.
    const std::int64_t port = challenge.port <= 0 ? 443 : challenge.port;
    if (TrustedCertificateStore::trusts(*challenge.serverTrust, challenge.host, port)) {
        ExtensionTrace::Step(fmt::format("tls: certificate trusted in the app for {}:{}", challenge.host, port));
        return Disposition::useCredential;
    }
    return Disposition::performDefaultHandling;
}

} // namespace keelfill
