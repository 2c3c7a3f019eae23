// What the connectivity reads from servers and from the token slot, through the same readers the requests use.
// The first byte picks the way in, the rest is the answer body:
//   0: a 2xx answer of the token endpoint (the renewed token set) and a refused one (grant refusal or not);
//   1: the cloud password-key answer;
//   2: the zorvex resolved-password answer;
//   3: the zorvex one-time-code answer;
//   4: the shared token set as the keychain holds it, written back and read again;
//   5: the trust list's JSON and an expiry in ISO 8601 from a workspace credential.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "autofill/connectivity/InternetDateTime.h"
#include "autofill/connectivity/PasswordResolver.h"
#include "autofill/connectivity/SharedTokens.h"
#include "autofill/connectivity/TokenRefresh.h"
#include "autofill/store/TrustedCertificates.h"
#include "fuzz/FuzzCheck.h"

using namespace keelfill;

namespace {

using keel::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
    case 0: {
        const SharedTokens held("old", "r1", "id1", 5, "https://id.example", "app");
        if (const auto renewed = TokenRefresh::renewedTokens(body, "r1", held, 1'800'000'000)) {
            check(renewed->accessToken && !renewed->accessToken->empty());
            check(renewed->refreshToken.has_value());
            check(renewed->clientId == held.clientId);
        }
        for (const int status : {400, 401, 403, 404})
            (void)TokenRefresh::isGrantRefusal(status, body);
        break;
    }
    case 1:
        if (const auto key = PasswordResolver::cloudPasswordKey(body))
            check(!key->empty());
        break;
    case 2:
        if (const auto password = PasswordResolver::zorvexPassword(body))
            check(!password->empty());
        else
            (void)password.error().message();
        break;
    case 3:
        if (const auto code = PasswordResolver::zorvexOneTimeCode(body))
            check(!code->code.empty());
        else
            (void)code.error().message();
        break;
    case 4:
        if (const auto tokens = SharedTokens::decode(body)) {
            const auto written = tokens->encode();
            check(written.has_value());
            const auto again = SharedTokens::decode(written->view());
            check(again && again->accessToken == tokens->accessToken && again->refreshToken == tokens->refreshToken &&
                  again->idToken == tokens->idToken && again->expiresAt == tokens->expiresAt &&
                  again->authority == tokens->authority && again->clientId == tokens->clientId);
        }
        break;
    case 5:
        (void)json::decode<TrustedCertificates>(body);
        (void)InternetDateTime::parse(body);
        break;
    }
    return 0;
}
