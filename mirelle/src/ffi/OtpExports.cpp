// The exported hotp_ and totp_ functions: thin shells over the contexts, with no failure crossing the boundary.

#include <optional>
#include <string_view>

#include "ffi/Boundary.h"
#include "mirelle.h"
#include "oath/HOTPContext.h"
#include "oath/TOTPContext.h"

struct mirelle_hotp {
    mirelle::oath::HOTPContext context;
};

struct mirelle_totp {
    mirelle::oath::TOTPContext context;
};

namespace {

using mirelle::ffi::flag;
using mirelle::ffi::guard;
using mirelle::ffi::textArg;

// Empty label or issuer text means none was given.
std::optional<std::string_view> optionalText(const char* text) {
    const std::string_view view = textArg(text);
    return view.empty() ? std::nullopt : std::optional<std::string_view>(view);
}

char* codeString(const std::string& code) {
    return mirelle::ffi::newString(code);
}

} // namespace

extern "C" {

mirelle_hotp* hotp_from_uri(const char* uri) noexcept {
    return guard<mirelle_hotp*>(nullptr, [&]() -> mirelle_hotp* {
        auto context = mirelle::oath::HOTPContext::from_uri(textArg(uri));
        return context ? new mirelle_hotp{std::move(*context)} : nullptr;
    });
}

void hotp_free(mirelle_hotp* hotp) noexcept {
    delete hotp;
}

char* hotp_gen(const mirelle_hotp* hotp) noexcept {
    return guard<char*>(nullptr, [&] { return codeString(hotp->context.gen()); });
}

void hotp_inc(mirelle_hotp* hotp) noexcept {
    hotp->context.inc();
}

char* hotp_to_uri(const mirelle_hotp* hotp, const char* label, const char* issuer) noexcept {
    return guard<char*>(nullptr, [&] {
        const auto uri = hotp->context.to_uri(optionalText(label), optionalText(issuer));
        return mirelle::ffi::newString(std::string_view(uri));
    });
}

std::uint8_t hotp_validate_current(const mirelle_hotp* hotp, const char* code) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(hotp->context.validate_current(textArg(code))); });
}

std::uint8_t hotp_verify(mirelle_hotp* hotp, const char* code) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(hotp->context.verify(textArg(code))); });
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
    return guard<char*>(nullptr, [&] { return codeString(totp->context.gen()); });
}

char* totp_gen_with(const mirelle_totp* totp, std::uint64_t elapsed) noexcept {
    return guard<char*>(nullptr, [&] { return codeString(totp->context.gen_with(elapsed)); });
}

char* totp_to_uri(const mirelle_totp* totp, const char* label, const char* issuer) noexcept {
    return guard<char*>(nullptr, [&] {
        const auto uri = totp->context.to_uri(optionalText(label), optionalText(issuer));
        return mirelle::ffi::newString(std::string_view(uri));
    });
}

std::uint8_t totp_validate_current(const mirelle_totp* totp, const char* code) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(totp->context.validate_current(textArg(code))); });
}

std::uint8_t totp_verify(mirelle_totp* totp, const char* code) noexcept {
    return guard<std::uint8_t>(0, [&] { return flag(totp->context.verify(textArg(code))); });
}

} // extern "C"
