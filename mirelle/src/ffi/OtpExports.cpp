// The exported hotp_ and totp_ functions: thin shells over the contexts, with no failure crossing the boundary.

#include <optional>
#include <string_view>

#include "ffi/Boundary.h"
#include "mirelle.h"
#include "oath/HOTPContext.h"
#include "oath/TOTPContext.h"

// The handle the C header names wraps a HOTPContext by value; hotp_from_uri makes it with new and
// hotp_free deletes it.
struct mirelle_hotp {
    mirelle::oath::HOTPContext context;
};

struct mirelle_totp {
    mirelle::oath::TOTPContext context;
};

namespace {

using mirelle::ffi::flag;
using mirelle::ffi::guard;
using mirelle::ffi::handleArg;
using mirelle::ffi::newString;
using mirelle::ffi::textArg;

// Empty label or issuer text means none was given.
std::optional<std::string_view> optionalText(const char* text) {
    // textArg throws on null, so a null label or issuer fails the whole to_uri call through guard.
    // Only non-null text that is empty or not UTF-8 reads as absent.
    const std::string_view view = textArg(text);
    return view.empty() ? std::nullopt : std::optional<std::string_view>(view);
}

} // namespace

extern "C" {

mirelle_hotp* hotp_from_uri(const char* uri) noexcept {
    return guard<mirelle_hotp*>(nullptr, [&]() -> mirelle_hotp* {
        // A null uri fails in textArg, and non-UTF-8 text reaches from_uri as empty. When from_uri
        // gives nothing the answer is null; the parsed context is moved into a new wrapper that
        // the caller owns until hotp_free.
        auto context = mirelle::oath::HOTPContext::from_uri(textArg(uri));
        return context ? new mirelle_hotp{std::move(*context)} : nullptr;
    });
}

void hotp_free(mirelle_hotp* hotp) noexcept {
    // Deleting null does nothing, so a null handle needs no check here.
    delete hotp;
}

char* hotp_gen(const mirelle_hotp* hotp) noexcept {
    // newString gives null if the code holds a NUL or memory runs out, the same answer as a null
    // handle.
    return guard<char*>(nullptr, [&] { return newString(handleArg(hotp).context.gen()); });
}

void hotp_inc(mirelle_hotp* hotp) noexcept {
    // Nothing to answer, so a null handle is ignored.
    if (hotp)
        hotp->context.inc();
}

char* hotp_to_uri(const mirelle_hotp* hotp, const char* label, const char* issuer) noexcept {
    return guard<char*>(nullptr, [&] {
        const auto uri = handleArg(hotp).context.to_uri(optionalText(label), optionalText(issuer));
        // The text handed out belongs to the caller, who releases it with mirelle_string_free.
        return newString(std::string_view(uri));
    });
}

std::uint8_t hotp_validate_current(const mirelle_hotp* hotp, const char* code) noexcept {
    // This takes a const handle while hotp_verify takes a non-const one. Both answer 0 for a null
    // handle, a null code, or any thrown error.
    return guard<std::uint8_t>(0, [&] { return flag(handleArg(hotp).context.validate_current(textArg(code))); });
}

std::uint8_t hotp_verify(mirelle_hotp* hotp, const char* code) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(handleArg(hotp).context.verify(textArg(code))); });
}

mirelle_totp* totp_from_uri(const char* uri) noexcept {
    return guard<mirelle_totp*>(nullptr, [&]() -> mirelle_totp* {
        auto context = mirelle::oath::TOTPContext::from_uri(textArg(uri));
        return context ? new mirelle_totp{std::move(*context)} : nullptr;
    });
}

void totp_free(mirelle_totp* totp) noexcept {
    delete totp;
}

char* totp_gen(const mirelle_totp* totp) noexcept {
    return guard<char*>(nullptr, [&] { return newString(handleArg(totp).context.gen()); });
}

char* totp_gen_with(const mirelle_totp* totp, std::uint64_t elapsed) noexcept {
    // Unlike totp_gen, the time comes from the caller and is passed to gen_with unchanged.
    return guard<char*>(nullptr, [&] { return newString(handleArg(totp).context.gen_with(elapsed)); });
}

char* totp_to_uri(const mirelle_totp* totp, const char* label, const char* issuer) noexcept {
    return guard<char*>(nullptr, [&] {
        const auto uri = handleArg(totp).context.to_uri(optionalText(label), optionalText(issuer));
        return newString(std::string_view(uri));
    });
}

std::uint8_t totp_validate_current(const mirelle_totp* totp, const char* code) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(handleArg(totp).context.validate_current(textArg(code))); });
}

std::uint8_t totp_verify(mirelle_totp* totp, const char* code) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(handleArg(totp).context.verify(textArg(code))); });
}

} // extern "C"
