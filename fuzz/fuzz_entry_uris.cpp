// The credential provider reads outside text as URIs: an entry's one-time-password key URI (from a QR code or a
// pasted link) and the site a request names. Arbitrary bytes go through the URL components reader, the key-URI
// reader and code generator, and the entry naming; what comes back must keep the readers' promises.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "autofill/provider/OneTimeCode.h"
#include "autofill/provider/UrlComponents.h"
#include "autofill/provider/UrlNaming.h"
#include "fuzz/FuzzCheck.h"

namespace {

using keel::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace keelfill;

    if (const auto url = UrlComponents::parse(text)) {
        (void)url->host();
        (void)url->path();
        (void)url->queryItems();
    }

    if (const auto parameters = OneTimeCode::parse(text)) {
        check(!parameters->secret.empty());
        check(parameters->digits >= 1 && parameters->period >= 1);
    }
    for (const std::int64_t seconds : {0LL, 59LL, 1234567890LL, 20000000000LL}) {
        if (const auto code = OneTimeCode::generate(text, OneTimeCode::TimePoint(std::chrono::seconds(seconds)))) {
            const auto parameters = OneTimeCode::parse(text);
            check(parameters && code->size() == static_cast<std::size_t>(parameters->digits));
            for (const char c : code->view())
                check(c >= '0' && c <= '9');
        }
    }

    const auto name = UrlNaming::attractiveName(text);
    (void)UrlNaming::capitalizedSentence(name);
    (void)UrlNaming::capitalizedSentence(text);
    return 0;
}
