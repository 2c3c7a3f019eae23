#pragma once

#include <cstdint>
#include <string>

#include "autofill/connectivity/ServerTrust.h"

namespace keelfill {

// Answers the server-trust question of every handshake of the session: what the system accepts stands; a server
// the system refuses is accepted only when the trust list names its leaf certificate for this host and port.
class TrustDelegate {
public:
    enum class Disposition {
        performDefaultHandling, // the system's verdict decides
        useCredential,          // accept the server as it is
    };

    struct Challenge {
        ServerTrust* serverTrust = nullptr; // none: nothing to decide here
        std::string host;
        std::int64_t port = 0; // 0 or less: 443
    };

    virtual ~TrustDelegate() = default;
    virtual Disposition urlSession(const Challenge& challenge);
};

} // namespace keelfill
