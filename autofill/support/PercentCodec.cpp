#include "autofill/support/PercentCodec.h"

#include "autofill/support/Utf8.h"

namespace keelfill::percent {
namespace {

constexpr char upperHex[] = "0123456789ABCDEF";

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendEscaped(std::string& out, unsigned char byte) {
    out.push_back('%');
    out.push_back(upperHex[byte >> 4]);
    out.push_back(upperHex[byte & 0x0F]);
}

} // namespace

std::string encode(std::string_view text, Allowed allowed) {
    std::string out;
    out.reserve(text.size() * 3);
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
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

std::optional<std::string> decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (text.size() - i < 3)
            return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
    }
    if (!utf8::isValid(out))
        return std::nullopt;
    return out;
}

} // namespace keelfill::percent
