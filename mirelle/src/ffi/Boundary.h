#pragma once

// The one rule of the C boundary, in one place: how arguments come in, how strings go out, and the guard that keeps
// any C++ failure from unwinding into the caller.
//
// Every exported function reads its arguments through handleArg, textArg, bytesArg and arrayArg inside guard. A null
// handle, a null text, or a null pointer with a non-zero length is never read: the reader throws BadArgument and
// the guard answers with the function's failure result (null, 0, false, an empty view). Functions that return
// nothing ignore a null handle.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <utility>

namespace mirelle::ffi {

// An argument the boundary refuses to read; what() names it.
class BadArgument : public std::exception {
public:
    explicit BadArgument(const char* what) noexcept : what_(what) {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

// The object behind a handle argument; a null handle is refused.
template <class Handle> Handle& handleArg(Handle* handle) {
    if (!handle)
        throw BadArgument("a null handle");
    return *handle;
}

// A NUL-terminated text argument; null is refused, text that is not valid UTF-8 reads as empty.
std::string_view textArg(const char* text);

// An array argument of pointer and length; a null pointer with a non-zero length is refused, and with length 0 the
// pointer is not read.
template <class T> std::span<const T> arrayArg(const T* data, std::size_t length) {
    if (length == 0)
        return {};
    if (!data)
        throw BadArgument("a null pointer with a non-zero length");
    return std::span<const T>(data, length);
}

inline std::span<const std::uint8_t> bytesArg(const std::uint8_t* data, std::size_t length) {
    return arrayArg(data, length);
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

// Runs body and returns its result; a refused argument or any exception becomes onFailure.
template <class R, class F> R guard(R onFailure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return onFailure;
    }
}

} // namespace mirelle::ffi
