#include "ffi/Boundary.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "mirelle.h"

namespace mirelle::ffi {

bool isValidUtf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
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
            return false;
        }
        if (n - i < len)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

std::string_view textArg(const char* text) noexcept {
    if (!text)
        return {};
    std::string_view view(text);
    return isValidUtf8(view) ? view : std::string_view();
}

char* newString(std::string_view text) noexcept {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

void wipeAndRelease(char* text, void (*release)(void*)) noexcept {
    if (!text)
        return;
    // OPENSSL_cleanse cannot be optimised away, unlike a memset before free.
    OPENSSL_cleanse(text, std::strlen(text) + 1);
    release(text);
}

} // namespace mirelle::ffi

extern "C" void mirelle_string_free(char* text) noexcept {
    mirelle::ffi::wipeAndRelease(text, std::free);
}
