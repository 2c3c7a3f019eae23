/*
 * Handles the text side of the C boundary. Incoming text is checked as UTF-8, outgoing strings are
 * malloc'd NUL-terminated copies, and mirelle_string_free wipes them and pairs that malloc with
 * std::free.
 */
#include "ffi/Boundary.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "mirelle.h"
#include "util/Utf8.h"

namespace mirelle::ffi {

bool isValidUtf8(std::string_view text) noexcept {
    return !firstUtf8Error(text).has_value();
}

std::string_view textArg(const char* text) {
    if (!text)
        throw BadArgument("a null text");
    std::string_view view(text);
    // Bad UTF-8 is not refused: it reads as empty, and the callee decides what empty text means.
    return isValidUtf8(view) ? view : std::string_view();
}

char* newString(std::string_view text) noexcept {
    if (text.find('\0') != std::string_view::npos)
        return nullptr;
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    // memcpy is skipped for empty text, whose data() may be null; the one-byte buffer still gets
    // its NUL.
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
