/*
 * Wraps a web request read from JSON. It reports the request's kind, origin, timeout and key
 * handle, and answers it with register_ or sign, each of which gives a WebResponse. A text
 * argument holding a NUL gives nothing or an Err, and is never passed on cut short.
 */
#include "mirelle/binding/WebRequest.h"

#include "mirelle/binding/LibraryText.h"

namespace mirelle {

namespace {

// register and sign give null only for a null handle: a moved-from request or signing key.
WebResponse takeResponse(mirelle_web_response* raw) {
    if (!raw)
        throw Err(binding::kInvalidParameters);
    return WebResponse(raw);
}

} // namespace

std::optional<WebRequest> WebRequest::fromJson(std::string_view json) {
    if (binding::holdsNul(json))
        return std::nullopt;
    // The temporary std::string adds the terminating NUL and lives until the library call returns.
    mirelle_web_request* raw = web_request_from_json(std::string(json).c_str());
    if (!raw)
        return std::nullopt;
    return WebRequest(raw);
}

bool WebRequest::isRegister() const {
    return web_request_is_register(raw()) != 0;
}

bool WebRequest::isSign() const {
    return web_request_is_sign(raw()) != 0;
}

std::optional<std::string> WebRequest::getOrigin() const {
    return binding::takeOptionalLibraryText(web_request_origin(raw()));
}

std::uint64_t WebRequest::getTimeout() const {
    return web_request_timeout(raw());
}

std::optional<std::string> WebRequest::getKeyHandle(std::string_view origin) const {
    // A request that is not a sign request, or an origin holding a NUL, gives nothing without the
    // library being asked.
    if (!isSign() || binding::holdsNul(origin))
        return std::nullopt;
    return binding::takeOptionalLibraryText(web_request_key_handle(raw(), std::string(origin).c_str()));
}

WebResponse WebRequest::register_(std::string_view origin, std::span<const std::uint8_t> attestationCert,
                                  std::span<const std::uint8_t> attestationKey) const {
    const auto originText = binding::textArgument(origin, binding::kInvalidParameters);
    // The certificate and key spans go to the library as pointer and size, with no copy.
    return takeResponse(web_request_register(raw(), originText.c_str(), attestationCert.data(), attestationCert.size(),
                                             attestationKey.data(), attestationKey.size()));
}

WebResponse WebRequest::sign(std::string_view origin, const SigningKey& signingKey, std::uint32_t counter,
                             bool userPresence) const {
    const auto originText = binding::textArgument(origin, binding::kInvalidParameters);
    // userPresence goes to the C interface as 1 or 0.
    return takeResponse(
        web_request_sign(raw(), signingKey.intoRaw(), originText.c_str(), counter, userPresence ? 1 : 0));
}

} // namespace mirelle
