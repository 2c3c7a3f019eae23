#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "autofill/connectivity/TrustDelegate.h"
#include "autofill/connectivity/UrlRequest.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// An answer: the HTTP status and the body. A server that answered with something other than HTTP gives no status.
struct UrlResponse {
    std::optional<int> status;
    SecretString body;            // empty when the body was only counted
    std::uint64_t bodyLength = 0; // the number of body bytes received
};

// A request that got no answer. `code` is the URL-loading error code that callers trace (-1001 timed out, -1003
// host not found, -1004 cannot connect, -1005 connection lost, -1200 TLS failure, -1202 untrusted certificate,
// -1002 unsupported URL, -1103 answer too large, -1 anything else); `detail` is libcurl's own code.
struct TransportError {
    int code = -1;
    int detail = 0;
};

// The HTTP client behind AutofillNetwork: libcurl with the TLS verification handed to a TrustDelegate. Every call
// is a fresh connection (nothing is cached or resumed between requests, so each handshake is judged anew), only
// https is spoken (nothing travels in the clear), the path is sent exactly as the request holds it (no dot
// segments are resolved on the way), and redirects are not followed: a 3xx answer is returned as it is, so a token
// or a password never travels to a place the caller did not name.
class UrlSession {
public:
    struct Configuration {
        std::chrono::seconds timeoutIntervalForRequest{60};
        std::chrono::seconds timeoutIntervalForResource{std::chrono::hours(24 * 7)};
    };

    // Answers larger than this are refused, so that a server cannot fill the memory of the extension.
    static constexpr std::size_t maximumAnswerSize = 16 * 1024 * 1024;

    // What becomes of the answer's body: kept (up to maximumAnswerSize), or only counted, for a caller that judges
    // the answer by its status alone and so takes an answer of any length.
    enum class AnswerBody { keep, countOnly };

    UrlSession(Configuration configuration, std::shared_ptr<TrustDelegate> delegate);

    // Sends the request and waits for the whole answer. Blocking: call it from a worker thread.
    std::expected<UrlResponse, TransportError> data(const UrlRequest& request,
                                                    AnswerBody answerBody = AnswerBody::keep) const;

    const Configuration& configuration() const { return configuration_; }
    // The certificates the system's evaluation starts from: the platform's set, unless a PEM file replaces it.
    void setAnchors(std::optional<std::filesystem::path> pemFile);

private:
    Configuration configuration_;
    std::shared_ptr<TrustDelegate> delegate_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> anchors_;
};

} // namespace keelfill
