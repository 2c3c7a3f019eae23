/*
 * Converts text to and from percent-encoding. encode walks the text one code point at a time: it
 * copies the UTF-8 bytes of an allowed code point and escapes each byte of any other through
 * appendEscaped. decode and decodeSecret share one template that turns each "%XX" into a byte and
 * then checks the whole result as UTF-8. The two decoders differ only in the output container, so
 * decodeSecret writes the decoded bytes straight into the self-wiping type.
 */
#include "autofill/support/PercentCodec.h"

#include "autofill/support/Hex.h"
#include "autofill/support/Utf8.h"

namespace keelfill::percent {

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char upperHex[] = "0123456789ABCDEF";
    out.push_back('%');
    // The high four bits pick the first digit and the low four the second, so byte 0xC3 gives
    // "%C3".
    out.push_back(upperHex[byte >> 4]);
    out.push_back(upperHex[byte & 0x0F]);
}

std::string encode(std::string_view text, Allowed allowed) {
    std::string out;
    // At worst every byte becomes three characters, so this one reservation covers any input.
    out.reserve(text.size() * 3);
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        // utf8::next moves offset past the code point, so bytes below is exactly the input's
        // encoding of it.
        const char32_t cp = utf8::next(text, offset);
        const std::string_view bytes = text.substr(start, offset - start);
        // An ill-formed byte reads as U+FFFD, which must not let the raw byte through.
        const bool wellFormed = cp != 0xFFFD || bytes == "\xEF\xBF\xBD";
        if (wellFormed && allowed(cp)) {
            out.append(bytes);
        } else {
            for (const char b : bytes)
                appendEscaped(out, static_cast<unsigned char>(b));
        }
    }
    return out;
}

namespace {

template <class String> std::optional<String> decodeAs(std::string_view text) {
    // Decoding never lengthens the text: size the output once and write into it.
    String out(text.size(), '\0');
    char* o = out.data();
    const char* in = text.data();
    const char* const end = in + text.size();
    while (in != end) {
        if (*in != '%') {
            *o++ = *in++;
            continue;
        }
        // A "%" within the last two bytes cannot carry two digits, so "ab%4" fails instead of
        // passing the "%" through.
        if (end - in < 3)
            return std::nullopt;
        const int hi = hex::digitValue(in[1]);
        const int lo = hex::digitValue(in[2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        *o++ = static_cast<char>((hi << 4) | lo);
        in += 3;
    }
    // Each escape turned three input bytes into one, so the unused tail is trimmed before the
    // check.
    out.resize(static_cast<std::size_t>(o - out.data()));
    // The check runs on the decoded bytes: "%C3" alone fails, while "%C3%A9" succeeds.
    if (!utf8::isValid(std::string_view(out.data(), out.size())))
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> decode(std::string_view text) {
    return decodeAs<std::string>(text);
}

std::optional<SecretString> decodeSecret(std::string_view text) {
    return decodeAs<SecretString>(text);
}

} // namespace keelfill::percent
