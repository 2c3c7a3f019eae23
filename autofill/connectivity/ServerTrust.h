#pragma once

#include <optional>
#include <string>
#include <vector>

#include <openssl/x509_vfy.h>

#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The certificate chain a server presented during one TLS handshake, with the system's evaluation of it: the
// chain leads to one of the anchors the session trusts, every certificate is within its dates, and the leaf names
// the host (a DNS name, or an IP address for a numeric host). Lives only inside the handshake's verify callback.
class ServerTrust {
public:
    ServerTrust(X509_STORE_CTX* context, std::string host);

    ServerTrust(const ServerTrust&) = delete;
    ServerTrust& operator=(const ServerTrust&) = delete;

    // The system's verdict, worked out once.
    bool evaluate();
    // DER certificates, leaf first, as the server sent them.
    std::vector<Bytes> certificateChain() const;

private:
    X509_STORE_CTX* context_;
    std::string host_;
    std::optional<bool> verdict_;
};

} // namespace keelfill
