/*
 * Percent-encodes text byte by byte, keeping only unreserved ASCII, and hands decoding to the
 * percent codec in a plain or a wiping form.
 */
#include "autofill/support/DartUri.h"

#include "autofill/support/PercentCodec.h"

namespace keelfill::DartUri {

bool isUnreserved(char32_t c) noexcept {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

std::string encodeComponent(std::string_view text) {
    // Byte by byte: every byte from 0x80 up is escaped whatever character it belongs to.
    std::string out;
    // Sized for the worst case, in which every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // The cast comes first because a signed char above 0x7F would otherwise widen to a huge
        // code point. For example, "é" as C3 A9 becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 && isUnreserved(b))
            out.push_back(ch);
        else
            percent::appendEscaped(out, b);
    }
    return out;
}

std::optional<std::string> decodeComponent(std::string_view text) {
    return percent::decode(text);
}

std::optional<SecretString> decodeSecretComponent(std::string_view text) {
    return percent::decodeSecret(text);
}

} // namespace keelfill::DartUri
