/*
 * Builds the HTTP requests that autofill sends and hands out the one shared session that sends
 * them. Every builder starts from the private request helper, which sets the method and a
 * 60-second timeout. Each then adds its own body and headers: form bodies come from formEncode,
 * and Authorization values come from bearer. Local strings that held a secret are passed to wipe
 * once their text is in the request.
 */
#include "autofill/connectivity/AutofillNetwork.h"

#include <memory>

#include "autofill/support/PercentCodec.h"
#include "autofill/support/Text.h"

namespace keelfill::AutofillNetwork {

namespace {

// A value character passing this test is written as it is; any other, such as a space, "&" or "=",
// is percent-encoded, so it cannot split a pair or end a value early.
bool formValueCharacter(char32_t c) {
    return text::isAlphanumeric(c) || c == U'-' || c == U'.' || c == U'_' || c == U'~';
}

UrlRequest request(const Url& url, std::string_view method) {
    UrlRequest request(url);
    request.method = std::string(method);
    // This is a per-request timeout of 60 seconds, set on top of whatever the session
    // configuration applies.
    request.timeoutInterval = std::chrono::seconds(60);
    return request;
}

std::string bearer(std::string_view accessToken) {
    // For a token "abc" the header value is "Bearer abc".
    std::string value = "Bearer ";
    value.append(accessToken);
    return value;
}

} // namespace

UrlSession& session() {
    // Thread-safe once-only creation; never destroyed, since requests may still run while the process ends.
    static UrlSession* const shared =
        new UrlSession(UrlSession::Configuration{std::chrono::seconds(15), std::chrono::seconds(15)},
                       std::make_shared<TrustDelegate>());
    return *shared;
}

SecretString formEncode(const FormFields& fields) {
    SecretString out;
    for (const auto& [key, value] : fields) {
        if (!out.empty())
            out.push_back('&');
        out.append(key);
        out.push_back('=');
        // Only values are encoded. A key is appended raw, so a key holding "&" or "=" would change
        // how the body parses.
        std::string encoded = percent::encode(value.view(), formValueCharacter);
        out.append(encoded);
        // The encoded copy holds the secret value in plain text, so it is passed to wipe once it
        // has been appended.
        wipe(encoded);
    }
    return out;
}

UrlRequest formRequest(const Url& url, const FormFields& fields) {
    auto built = request(url, "POST");
    built.body = formEncode(fields);
    built.setHeader("Content-Type", "application/x-www-form-urlencoded");
    return built;
}

UrlRequest getRequest(const Url& url, std::string_view accessToken) {
    auto built = request(url, "GET");
    built.setHeader("Accept", "application/json");
    std::string value = bearer(accessToken);
    built.setHeader("Authorization", value);
    // The local header text holds the token, so it is passed to wipe after use.
    wipe(value);
    return built;
}

UrlRequest jsonRequest(const Url& url, std::string_view method, std::string_view body, std::string_view accessToken) {
    auto built = request(url, method);
    built.body = SecretString(body);
    built.setHeader("Content-Type", "application/json");
    std::string value = bearer(accessToken);
    built.setHeader("Authorization", value);
    wipe(value);
    return built;
}

} // namespace keelfill::AutofillNetwork
