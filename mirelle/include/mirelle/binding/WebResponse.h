#pragma once

#include <optional>
#include <string>

#include "mirelle.h"
#include "mirelle/Export.h"
#include "mirelle/binding/LibraryObject.h"
#include "mirelle/binding/SigningKey.h"

namespace mirelle {

// The answer to one U2F request, owned by this object: the JSON to send back and, after a registration, the new
// signing key. Made by WebRequest::register_ and WebRequest::sign.
class MIRELLE_API WebResponse : public LibraryObject<mirelle_web_response, client_web_response_free> {
public:
    explicit WebResponse(mirelle_web_response* raw) noexcept : LibraryObject(raw) {}
    WebResponse() = delete;

    // The new signing key, moved out of the response: the first call after a successful registration gives it,
    // every other call nothing.
    std::optional<SigningKey> getSigningKey();
    std::string toJson() const;
};

} // namespace mirelle
