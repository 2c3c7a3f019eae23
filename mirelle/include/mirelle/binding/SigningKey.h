#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mirelle.h"
#include "mirelle/Export.h"
#include "mirelle/binding/LibraryObject.h"
#include "mirelle/util/SecureBytes.h"

namespace mirelle {

// A U2F credential of the software token (key handle and private key), owned by this object.
class MIRELLE_API SigningKey : public LibraryObject<mirelle_signing_key, signing_key_free> {
public:
    // Takes ownership of a handle from signing_key_from_string or client_web_response_signing_key.
    explicit SigningKey(mirelle_signing_key* raw) noexcept : LibraryObject(raw) {}
    SigningKey() = delete;

    // Reads a signing-key text (as toString() writes it); nothing when the library refuses it.
    static std::optional<SigningKey> fromString(std::string_view text);

    std::string getKeyHandle() const;
    // The text to store: the key handle and the private key. It is a secret.
    SecureString toString() const;
};

} // namespace mirelle
