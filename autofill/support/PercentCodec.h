#pragma once

// Percent-encoding of text. Each caller keeps its own set of characters that stay as they are; everything else
// is written as "%" and two upper-case hexadecimal digits per UTF-8 byte.

#include <optional>
#include <string>
#include <string_view>

#include "autofill/support/SecretBytes.h"

namespace keelfill::percent {

// Whether a code point stays unencoded.
using Allowed = bool (*)(char32_t codePoint);

// Appends "%" and the byte's two upper-case hexadecimal digits.
void appendEscaped(std::string& out, unsigned char byte);

// Walks the code points of the text; an allowed one is copied as its UTF-8 bytes, any other becomes "%XX" for each
// of its UTF-8 bytes. An ill-formed byte of the input is encoded on its own.
std::string encode(std::string_view text, Allowed allowed);

// Every "%" followed by two hexadecimal digits (either case) becomes that byte; every other character stays, "+"
// included. Nothing when a "%" lacks its two digits or the decoded bytes are not well-formed UTF-8.
std::optional<std::string> decode(std::string_view text);
// The same into a buffer that wipes itself: for texts that hold secrets.
std::optional<SecretString> decodeSecret(std::string_view text);

} // namespace keelfill::percent
