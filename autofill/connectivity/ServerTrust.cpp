/*
 * Wraps an OpenSSL verification context for one handshake. evaluate sets the host check on the
 * context's parameters, runs X509_verify_cert once and caches the verdict. certificateChain turns
 * the leaf and the other certificates the peer sent into DER. Both read the same context, so it
 * must outlive the object.
 */
#include "autofill/connectivity/ServerTrust.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace keelfill {

namespace {

std::optional<Bytes> der(X509* certificate) {
    unsigned char* out = nullptr;
    // i2d_X509 allocates the output buffer because out starts as null; the bytes are copied out
    // before the buffer is freed.
    const int length = i2d_X509(certificate, &out);
    if (length <= 0 || !out)
        return std::nullopt;
    Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

} // namespace

ServerTrust::ServerTrust(X509_STORE_CTX* context, std::string host) : context_(context), host_(std::move(host)) {}

bool ServerTrust::evaluate() {
    if (verdict_)
        return *verdict_;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context_);
    // A numeric host is checked against the IP addresses of the certificate, a name against its DNS names.
    bool named = false;
    if (param) {
        // This succeeds only for a literal IP address. Any other text is set as a DNS name, and
        // partial-label wildcards such as a*.example.com are refused.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) == 1) {
            named = true;
        } else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            named = X509_VERIFY_PARAM_set1_host(param, host_.c_str(), host_.size()) == 1;
        }
    }
    // An empty host or a failed parameter setup gives false without running verification. The
    // verdict is cached, so repeated calls verify only once.
    verdict_ = named && !host_.empty() && X509_verify_cert(context_) == 1;
    return *verdict_;
}

std::vector<Bytes> ServerTrust::certificateChain() const {
    std::vector<Bytes> chain;
    X509* leaf = X509_STORE_CTX_get0_cert(context_);
    if (!leaf)
        return chain;
    if (auto bytes = der(leaf))
        chain.push_back(std::move(*bytes));
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context_)) {
        for (int i = 0; i < sk_X509_num(sent); ++i) {
            X509* certificate = sk_X509_value(sent, i);
            // The sent stack can contain the leaf itself, so it is skipped by pointer or by
            // content to keep it from appearing twice.
            if (certificate == leaf || X509_cmp(certificate, leaf) == 0)
                continue;
            if (auto bytes = der(certificate))
                chain.push_back(std::move(*bytes));
        }
    }
    return chain;
}

} // namespace keelfill
