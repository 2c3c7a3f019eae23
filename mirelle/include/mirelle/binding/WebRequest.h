#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mirelle.h"
#include "mirelle/Export.h"
#include "mirelle/binding/LibraryObject.h"
#include "mirelle/binding/SigningKey.h"
#include "mirelle/binding/WebResponse.h"

namespace mirelle {

// A U2F JavaScript-API request owned by this object, answered by the library's software token.
class MIRELLE_API WebRequest : public LibraryObject<mirelle_web_request, web_request_free> {
public:
    explicit WebRequest(mirelle_web_request* raw) noexcept : LibraryObject(raw) {}
    WebRequest() = delete;

    // Reads request JSON; nothing when it does not read (the library prints why on standard output) or holds a NUL.
    static std::optional<WebRequest> fromJson(std::string_view json);

    bool isRegister() const;
    bool isSign() const;
    // The request's "appId".
    std::optional<std::string> getOrigin() const;
    // "timeoutSeconds", 60 when the request has none.
    std::uint64_t getTimeout() const;
    // The key handle registered for origin; nothing for a register request or when no registered key names it.
    std::optional<std::string> getKeyHandle(std::string_view origin) const;
    // Registers a new key; failures come back as error data in the response's JSON. Err("Invalid parameters") when
    // origin holds a NUL, as for sign.
    WebResponse register_(std::string_view origin, std::span<const std::uint8_t> attestationCert,
                          std::span<const std::uint8_t> attestationKey) const;
    // Signs with the key, which stays this caller's.
    WebResponse sign(std::string_view origin, const SigningKey& signingKey, std::uint32_t counter,
                     bool userPresence) const;
};

} // namespace mirelle
