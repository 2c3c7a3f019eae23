#pragma once

// Helpers every exported function uses at the C boundary: how text comes in, how strings go out, and the guard
// that keeps any C++ failure from unwinding into the caller.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace mirelle::ffi {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

// A NUL-terminated text argument; a null pointer or text that is not valid UTF-8 reads as empty.
std::string_view textArg(const char* text) noexcept;

// A byte-array argument; a null pointer reads as empty whatever the length says.
inline std::span<const std::uint8_t> bytesArg(const std::uint8_t* data, std::size_t length) noexcept {
    return data ? std::span<const std::uint8_t>(data, length) : std::span<const std::uint8_t>();
}

// A truth value as the C interface returns it: 1 or 0.
inline std::uint8_t flag(bool value) noexcept {
    return value ? 1 : 0;
}

// A new NUL-terminated copy for the caller, released with mirelle_string_free; null when memory runs out or when
// the text holds a NUL (texts read from JSON can), which the caller would otherwise see cut short at that NUL.
char* newString(std::string_view text) noexcept;

// Overwrites a returned string with zeros, its terminating NUL included, then hands it to release. The writes go
// through OPENSSL_cleanse, which the compiler cannot drop although the memory is released right after.
// mirelle_string_free is this with std::free; tests pass a release that looks at the bytes first.
void wipeAndRelease(char* text, void (*release)(void*)) noexcept;

// Runs body and returns its result; any exception becomes onFailure.
template <class R, class F> R guard(R onFailure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return onFailure;
    }
}

} // namespace mirelle::ffi
