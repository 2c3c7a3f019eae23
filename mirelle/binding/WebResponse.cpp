/*
 * Wraps a web response: it hands out the signing key it carries, if any, and its JSON text.
 */
#include "mirelle/binding/WebResponse.h"

#include "mirelle/binding/LibraryText.h"

namespace mirelle {

std::optional<SigningKey> WebResponse::getSigningKey() {
    mirelle_signing_key* key = client_web_response_signing_key(raw());
    if (!key)
        return std::nullopt;
    return SigningKey(key);
}

std::string WebResponse::toJson() const {
    return binding::takeLibraryText(client_web_response_to_json(raw()));
}

} // namespace mirelle
