// Key URIs are outside text (QR codes, pasted links). Reads arbitrary bytes as HOTP and TOTP URIs through the C++
// readers and the exported functions; whatever reads must hold a usable context that writes a URI reading back to
// the same settings, even with the input itself as label and issuer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "mirelle.h"
#include "oath/HOTPContext.h"
#include "oath/OneTimeCode.h"
#include "oath/TOTPContext.h"

namespace {

using mirelle::oath::HOTPContext;
using mirelle::oath::TOTPContext;

using keel::fuzz::check;

void checkCode(const std::string& code, std::size_t digits) {
    check(code.size() == digits);
    for (const char c : code)
        check(c >= '0' && c <= '9');
}

template <class Context> void checkCommon(const Context& context) {
    check(mirelle::oath::digitsSupported(context.digits()));
    check(!context.secret().empty());
    checkCode(context.gen_at(0), context.digits());
}

void checkHotp(std::string_view text) {
    const auto context = HOTPContext::from_uri(text);
    if (!context) {
        check(mirelle::oath::message(context.error()).starts_with("Otpauth uri is malformed"));
        return;
    }
    checkCommon(*context);
    const auto back = HOTPContext::from_uri(context->to_uri(text, text));
    check(back.has_value());
    check(std::ranges::equal(back->secret(), context->secret()));
    check(back->algorithm() == context->algorithm() && back->digits() == context->digits() &&
          back->counter() == context->counter() && back->window() == 2);
}

void checkTotp(std::string_view text) {
    const auto context = TOTPContext::from_uri(text);
    if (!context) {
        check(mirelle::oath::message(context.error()).starts_with("Otpauth uri is malformed"));
        return;
    }
    checkCommon(*context);
    check(context->period() >= 1);
    checkCode(context->gen(), context->digits());
    const auto back = TOTPContext::from_uri(context->to_uri(text, text));
    check(back.has_value());
    check(std::ranges::equal(back->secret(), context->secret()));
    check(back->algorithm() == context->algorithm() && back->digits() == context->digits() &&
          back->period() == context->period());
}

void checkExports(const std::string& text) {
    if (mirelle_hotp* hotp = hotp_from_uri(text.c_str())) {
        mirelle_string_free(hotp_gen(hotp));
        mirelle_string_free(hotp_to_uri(hotp, text.c_str(), text.c_str()));
        hotp_verify(hotp, text.c_str());
        hotp_free(hotp);
    }
    if (mirelle_totp* totp = totp_from_uri(text.c_str())) {
        mirelle_string_free(totp_gen_with(totp, text.size()));
        mirelle_string_free(totp_to_uri(totp, text.c_str(), text.c_str()));
        totp_verify(totp, text.c_str());
        totp_free(totp);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkHotp(text);
    checkTotp(text);
    checkExports(text); // stops at the first NUL, as a C caller's text would
    return 0;
}
