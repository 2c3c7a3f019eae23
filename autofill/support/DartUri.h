#pragma once

// The percent codec of sealed files: the JSON text inside a sealed file is percent-encoded so that the cipher
// library only ever sees ASCII.

#include <optional>
#include <string>
#include <string_view>

#include "autofill/support/SecretBytes.h"

namespace keelfill::DartUri {

// True for the 71 characters that stay unencoded: ASCII letters and digits and "-_.!~*'()".
bool isUnreserved(char32_t codePoint) noexcept;

// Every UTF-8 byte of the text that is not unreserved becomes "%" and two upper-case hexadecimal digits (the
// space and every byte from 0x80 up included). Never fails.
std::string encodeComponent(std::string_view text);

// The reverse (percent::decode): "+" stays "+"; nothing for a "%" without two hexadecimal digits after it or for
// decoded bytes that are not UTF-8.
std::optional<std::string> decodeComponent(std::string_view text);
// The same into a buffer that wipes itself (percent::decodeSecret).
std::optional<SecretString> decodeSecretComponent(std::string_view text);

} // namespace keelfill::DartUri
