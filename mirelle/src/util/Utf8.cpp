/*
 * Validates and repairs UTF-8 by walking the bytes one step at a time. step classifies the
 * sequence that starts at an offset. firstUtf8Error stops at the first ill-formed sequence, and
 * utf8Lossy replaces each ill-formed run with U+FFFD.
 */
#include "util/Utf8.h"

namespace mirelle {
namespace {

// How many bytes at i form a well-formed sequence (ok), or how long the ill-formed prefix there is (at least 1).
struct Step {
    // Bytes to move past; for an ill-formed prefix, the count of leading bytes that still fit a
    // valid sequence, so decoding resumes right after them.
    std::size_t length;
    bool ok;
};

// Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence. Only the second byte has a
// narrowed range; later bytes need only the 10xxxxxx pattern. Example: E0 80 gives {1, false}
// because 80 is below A0, while E2 82 followed by 'A' gives {2, false}.
Step step(const unsigned char* s, std::size_t n, std::size_t i) noexcept {
    const unsigned char c = s[i];
    if (c < 0x80)
        return {1, true};
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0; // overlong
        if (c == 0xED)
            hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90; // overlong
        if (c == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return {1, false};
    }
    if (i + 1 >= n || s[i + 1] < lo || s[i + 1] > hi)
        return {1, false};
    for (std::size_t k = 2; k < len; ++k)
        if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
            return {k, false};
    return {len, true};
}

} // namespace

std::optional<std::size_t> firstUtf8Error(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const Step st = step(s, text.size(), i);
        if (!st.ok)
            return i;
        i += st.length;
    }
    return std::nullopt;
}

std::string utf8Lossy(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size());
    // Example: the bytes E2 82 41 become one U+FFFD for E2 82, then 'A'.
    for (std::size_t i = 0; i < bytes.size();) {
        const Step st = step(s, bytes.size(), i);
        if (st.ok)
            out.append(bytes.substr(i, st.length));
        else
            out.append("\xEF\xBF\xBD");
        i += st.length;
    }
    return out;
}

} // namespace mirelle
