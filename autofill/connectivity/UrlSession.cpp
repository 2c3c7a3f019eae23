/*
 * Sends one https request per call through a fresh libcurl easy handle. A Transfer on the stack
 * carries the host, port and delegate, and the answer being collected. Its address goes to
 * prepareTls, which installs verifyChain as OpenSSL's chain check, and to collect, which receives
 * the body. libcurl failures become TransportError codes through urlErrorCode. The anchors path is
 * the one piece of state shared between threads, guarded by the mutex.
 */
#include "autofill/connectivity/UrlSession.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace keelfill {

namespace {

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Header lines hold the bearer token: overwrite them before they go back to the heap.
struct HeaderList {
    curl_slist* list = nullptr;
    // Runs on every return of data, the early ones for a refused header included, so no header
    // line is freed unwiped.
    ~HeaderList() {
        for (curl_slist* item = list; item; item = item->next)
            if (item->data)
                OPENSSL_cleanse(item->data, std::strlen(item->data));
        curl_slist_free_all(list);
    }
    bool add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown)
            return false;
        list = grown;
        return true;
    }
};

// Lives on data's stack for the whole curl_easy_perform; bodyLength counts every byte received,
// body only those kept.
struct Transfer {
    TrustDelegate* delegate = nullptr;
    std::string host;
    int port = 0;
    SecretString body;
    bool keepBody = true;
    std::uint64_t bodyLength = 0;
    bool tooLarge = false;
};

// Replaces OpenSSL's chain verification: returning 1 accepts the chain and 0 makes the handshake
// fail. When the delegate accepts, the context's error is also cleared to X509_V_OK.
int verifyChain(X509_STORE_CTX* context, void* arg) {
    auto* transfer = static_cast<Transfer*>(arg);
    ServerTrust trust(context, transfer->host);
    if (transfer->delegate) {
        const TrustDelegate::Challenge challenge{&trust, transfer->host, transfer->port};
        if (transfer->delegate->urlSession(challenge) == TrustDelegate::Disposition::useCredential) {
            X509_STORE_CTX_set_error(context, X509_V_OK);
            return 1;
        }
    }
    return trust.evaluate() ? 1 : 0;
}

// libcurl calls this with the OpenSSL context of the connection being set up; arg is the Transfer
// given as CURLOPT_SSL_CTX_DATA.
CURLcode prepareTls(CURL*, void* sslContext, void* arg) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyChain, arg);
    return CURLE_OK;
}

// Returning fewer bytes than given makes libcurl abort the transfer, and tooLarge then turns the
// error into -1103. With 10 MiB already kept, a 7 MiB chunk would pass 16 MiB and ends it. In
// countOnly mode nothing is stored, so any length passes.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* arg) {
    auto* transfer = static_cast<Transfer*>(arg);
    const std::size_t length = size * count;
    transfer->bodyLength += length;
    if (!transfer->keepBody)
        return length;
    if (transfer->body.size() + length > UrlSession::maximumAnswerSize) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->body.append(data, length);
    return length;
}

// tooLarge wins over libcurl's code, a write error that the default case would otherwise turn into
// -1.
int urlErrorCode(CURLcode code, bool tooLarge) {
    if (tooLarge)
        return -1103;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return -1001;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return -1002;
    case CURLE_URL_MALFORMAT:
        return -1000;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return -1003;
    case CURLE_COULDNT_CONNECT:
        return -1004;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return -1005;
    case CURLE_SSL_CONNECT_ERROR:
        return -1200;
    case CURLE_PEER_FAILED_VERIFICATION:
        return -1202;
    default:
        return -1;
    }
}

// The explicit length keeps the NUL inside the set; built from the literal alone, the view would
// end before it.
constexpr std::string_view lineBreaks{"\r\n\0", 3};

// Capped at 24 days: 2,073,600 seconds give 2,073,600,000 ms, which still fits a 32-bit long.
long milliseconds(std::chrono::seconds s) {
    return static_cast<long>(std::min<std::int64_t>(s.count(), 24 * 3600 * 24) * 1000);
}

} // namespace

UrlSession::UrlSession(Configuration configuration, std::shared_ptr<TrustDelegate> delegate)
    : configuration_(configuration), delegate_(std::move(delegate)) {
    initialiseCurl();
}

void UrlSession::setAnchors(std::optional<std::filesystem::path> pemFile) {
    std::lock_guard lock(mutex_);
    anchors_ = std::move(pemFile);
}

std::expected<UrlResponse, TransportError> UrlSession::data(const UrlRequest& request, AnswerBody answerBody) const {
    initialiseCurl();
    if (request.url.scheme() != "https")
        return std::unexpected(TransportError{-1002, CURLE_UNSUPPORTED_PROTOCOL});

    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return std::unexpected(TransportError{-1, CURLE_FAILED_INIT});
    CURL* curl = handle.get();

    Transfer transfer;
    transfer.delegate = delegate_.get();
    transfer.host = request.url.host();
    transfer.port = request.url.port();
    transfer.keepBody = answerBody == AnswerBody::keep;

    // Copied under the lock, so a setAnchors running meanwhile affects only later requests.
    std::optional<std::filesystem::path> anchors;
    {
        std::lock_guard lock(mutex_);
        anchors = anchors_;
    }

    curl_easy_setopt(curl, CURLOPT_URL, request.url.text().c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // The path as built: libcurl would otherwise resolve "." and ".." segments and send the request elsewhere.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Lets an HTTP/0.9 answer, one without a status line, through.
    curl_easy_setopt(curl, CURLOPT_HTTP09_ALLOWED, 1L);

    // The shorter of the request's and the session's interval is the idle limit. It bounds the
    // connection setup, and a transfer below 1 byte per second for that many seconds is aborted.
    // With 30 s and 60 s the limit is 30 s; a 0 s interval still gives a 1 s window.
    const auto idle = std::min(request.timeoutInterval, configuration_.timeoutIntervalForRequest);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(configuration_.timeoutIntervalForResource));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(idle));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(idle.count(), 1)));

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The host name is part of the system evaluation in ServerTrust; a certificate trusted through the list is
    // accepted for the host and port the list names, whatever names it carries.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    // No TLS session is resumed, so verifyChain judges every connection's chain.
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, prepareTls);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
    if (anchors) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, anchors->c_str());
        // Clearing the directory leaves the PEM file as the only source of anchors.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        // A header line ends at its line break: a value that holds one (a token is text from a file or another
        // server's answer) would add header lines or a body of its own choosing, and a NUL would cut it short.
        if (name.find_first_of(lineBreaks) != std::string::npos ||
            value.view().find_first_of(lineBreaks) != std::string_view::npos)
            return std::unexpected(TransportError{-1, CURLE_BAD_FUNCTION_ARGUMENT});
        // An empty value is sent as "name;", libcurl's form for a header without a value; "name:"
        // would remove the header instead.
        std::string line = name;
        line.append(value.empty() ? ";" : ": ").append(value.view());
        const bool added = headers.add(line);
        wipe(line);
        if (!added)
            return std::unexpected(TransportError{-1, CURLE_OUT_OF_MEMORY});
    }
    // No "Expect: 100-continue" round trip, and no content type that the request did not ask for.
    headers.add("Expect:");
    if (!request.header("Content-Type"))
        headers.add("Content-Type:");
    // "Expect:" and "Content-Type:" have nothing after the colon, which makes libcurl drop its own
    // header of that name.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Every method other than GET sends the body, an empty one included; libcurl reads it in
        // place while the request, held by reference, outlives the perform.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK)
        return std::unexpected(TransportError{urlErrorCode(result, transfer.tooLarge), static_cast<int>(result)});

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    UrlResponse response;
    if (status > 0)
        response.status = static_cast<int>(status);
    response.body = std::move(transfer.body);
    response.bodyLength = transfer.bodyLength;
    return response;
}

} // namespace keelfill
