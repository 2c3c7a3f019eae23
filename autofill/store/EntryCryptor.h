#pragma once

#include <optional>
#include <string_view>

#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Sealed field envelopes inside a vault entry: the JSON text {"Data": base64 cipher text, "Type": n} in place of a
// password, a one-time-password secret or a passkey's private key, opened with one of the entry's three field keys.
namespace EntryCryptor {

// An entry's field keys: base64 texts of the raw key bytes, standard or URL-safe alphabet, pads optional.
struct Keys {
    std::optional<SecretString> password{};
    std::optional<SecretString> sensitive{};
    std::optional<SecretString> personal{};
};

// The text begins with "{", decodes as an envelope and carries a non-empty "Data".
bool isSealed(std::optional<std::string_view> text);

// The plain text of a sealed field, or nothing when the text is no envelope or does not open with the keys. The
// personal key opens everything when present; otherwise "Type" 0 takes the sensitive key and anything else the
// password key. There is no fallback to another key.
std::optional<SecretString> open(std::optional<std::string_view> text, const Keys& keys);

// A field key's bytes: "-" and "_" read as "+" and "/", missing pads completed, then strict standard base64.
std::optional<SecretBytes> decodeKey(std::string_view text);

} // namespace EntryCryptor

} // namespace keelfill
