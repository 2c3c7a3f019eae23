// The exported web_request_, client_web_response_ and signing_key_ functions: thin shells over the U2F client,
// with no failure crossing the boundary.

#include <cstdio>
#include <string>

#include "ffi/Boundary.h"
#include "mirelle.h"
#include "u2f/ClientWebResponse.h"
#include "u2f/SigningKey.h"
#include "u2f/WebMessage.h"

// Each handle wraps its object by value; the matching _free function deletes it.
struct mirelle_web_request {
    mirelle::u2f::proto::web_message::U2fRequest request;
};

struct mirelle_web_response {
    mirelle::u2f::client::client::ClientWebResponse response;
};

struct mirelle_signing_key {
    mirelle::u2f::client::SigningKey key;
};

namespace {

using mirelle::ffi::bytesArg;
using mirelle::ffi::flag;
using mirelle::ffi::guard;
using mirelle::ffi::handleArg;
using mirelle::ffi::newString;
using mirelle::ffi::textArg;
using namespace mirelle::u2f::proto::web_message;

// The timeout reported when a request carries none.
constexpr std::uint64_t kDefaultTimeoutSeconds = 60;

// fwrite writes size bytes as they are, so there is no format parsing and no cut at a NUL. The
// flush puts the line out at once.
void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

extern "C" {

mirelle_web_request* web_request_from_json(const char* json) noexcept {
    return guard<mirelle_web_request*>(nullptr, [&]() -> mirelle_web_request* {
        // Every text that gives no request says why on standard output, a null one too.
        const auto refuse = [](const std::string& reason) {
            printLine("Unable to create web request from json: " + reason);
            return nullptr;
        };
        std::string_view text;
        // BadArgument is caught here instead of being left to guard, so a null text is reported
        // too, under the name what() gives.
        try {
            text = textArg(json);
        } catch (const mirelle::ffi::BadArgument& refused) {
            return refuse(refused.what());
        }
        // Non-UTF-8 text reaches from_json as empty; whatever from_json refuses is reported with
        // its error message.
        auto request = U2fRequest::from_json(text);
        if (!request)
            return refuse(request.error().message());
        return new mirelle_web_request{std::move(*request)};
    });
}

void web_request_free(mirelle_web_request* request) noexcept {
    delete request;
}

std::uint8_t web_request_is_register(const mirelle_web_request* request) noexcept {
    // Both type checks answer 0 for a null handle, so a 0 from one check alone does not prove the
    // other type.
    return guard<std::uint8_t>(0, [&] { return flag(handleArg(request).request.type == U2fRequestType::Register); });
}

std::uint8_t web_request_is_sign(const mirelle_web_request* request) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(handleArg(request).request.type == U2fRequestType::Sign); });
}

char* web_request_origin(const mirelle_web_request* request) noexcept {
    return guard<char*>(nullptr, [&]() -> char* {
        const auto& appId = handleArg(request).request.app_id;
        // A request without an app_id gives null, the same answer as a null handle.
        return appId ? newString(*appId) : nullptr;
    });
}

std::uint64_t web_request_timeout(const mirelle_web_request* request) noexcept {
    // A null handle gives 0 rather than the default of 60.
    return guard<std::uint64_t>(
        0, [&] { return handleArg(request).request.timeout_seconds.value_or(kDefaultTimeoutSeconds); });
}

char* web_request_key_handle(const mirelle_web_request* request, const char* origin) noexcept {
    return guard<char*>(nullptr, [&]() -> char* {
        // Only sign requests carry registered keys, so any other type answers null. A null origin
        // still throws in textArg, because it is read before that check.
        const auto* data = std::get_if<U2fSignRequest>(&handleArg(request).request.data);
        const std::string_view wanted = textArg(origin);
        if (!data)
            return nullptr;
        // The first key whose app_id equals the origin exactly gives its handle; keys with no
        // app_id never match.
        for (const RegisteredKey& key : data->registered_keys)
            if (key.app_id && *key.app_id == wanted)
                return newString(key.key_handle);
        return nullptr;
    });
}

mirelle_web_response* web_request_register(const mirelle_web_request* request, const char* origin,
                                           const std::uint8_t* attestation_cert, std::size_t attestation_cert_len,
                                           const std::uint8_t* attestation_key,
                                           std::size_t attestation_key_len) noexcept {
    return guard<mirelle_web_response*>(nullptr, [&] {
        const auto& read = handleArg(request).request;
        const std::string_view originText = textArg(origin);
        const auto cert = bytesArg(attestation_cert, attestation_cert_len);
        const auto key = bytesArg(attestation_key, attestation_key_len);
        // answer_register's result is wrapped as it comes; only a thrown exception, a refused
        // argument included, makes this null.
        return new mirelle_web_response{
            mirelle::u2f::client::client::answer_register(read, std::string(originText), cert, key)};
    });
}

mirelle_web_response* web_request_sign(const mirelle_web_request* request, const mirelle_signing_key* signing_key,
                                       const char* origin, std::uint32_t counter, std::uint8_t user_presence) noexcept {
    return guard<mirelle_web_response*>(nullptr, [&] {
        const auto& read = handleArg(request).request;
        const auto& key = handleArg(signing_key).key;
        const std::string_view originText = textArg(origin);
        // The counter is passed as given; any non-zero user_presence byte counts as true.
        return new mirelle_web_response{
            mirelle::u2f::client::client::answer_sign(read, key, std::string(originText), counter, user_presence != 0)};
    });
}

char* client_web_response_to_json(const mirelle_web_response* response) noexcept {
    return guard<char*>(nullptr, [&] { return newString(handleArg(response).response.to_json()); });
}

mirelle_signing_key* client_web_response_signing_key(mirelle_web_response* response) noexcept {
    return guard<mirelle_signing_key*>(nullptr, [&]() -> mirelle_signing_key* {
        // The key is moved out and the slot emptied, so a second call on the same response gives
        // null. The caller owns the new handle and frees it with signing_key_free.
        auto& slot = handleArg(response).response.signing_key;
        if (!slot)
            return nullptr;
        auto* out = new mirelle_signing_key{std::move(*slot)};
        slot.reset();
        return out;
    });
}

void client_web_response_free(mirelle_web_response* response) noexcept {
    delete response;
}

char* signing_key_to_string(const mirelle_signing_key* signing_key) noexcept {
    // The key's text form is copied out; signing_key_from_string reads that form back.
    return guard<char*>(nullptr, [&] { return newString(std::string_view(handleArg(signing_key).key.to_string())); });
}

mirelle_signing_key* signing_key_from_string(const char* text) noexcept {
    return guard<mirelle_signing_key*>(nullptr, [&]() -> mirelle_signing_key* {
        // Text that is not UTF-8 reads as empty here, which has no "." and so gives nothing.
        auto key = mirelle::u2f::client::SigningKey::from_string(textArg(text));
        return key ? new mirelle_signing_key{std::move(*key)} : nullptr;
    });
}

char* signing_key_get_key_handle(const mirelle_signing_key* signing_key) noexcept {
    // The copy is the caller's, released with mirelle_string_free.
    return guard<char*>(nullptr, [&] { return newString(handleArg(signing_key).key.key_handle); });
}

void signing_key_free(mirelle_signing_key* signing_key) noexcept {
    delete signing_key;
}

} // extern "C"
