#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Time-based one-time codes (RFC 6238 over the HOTP truncation of RFC 4226) from an entry's otpauth URI. Every
// URI is read as time-based, whatever its type segment says. Nothing is cached: the URI is read for every code.
namespace OneTimeCode {

enum class Algorithm { sha1, sha256, sha512 };

std::string_view rawValue(Algorithm algorithm); // "sha1", "sha256", "sha512"
// Exactly one of the three raw values, letter case included.
std::optional<Algorithm> algorithmFromRawValue(std::string_view rawValue);

struct Parameters {
    SecretString secret; // base32, as the URI carries it (percent-decoded)
    int digits = 6;
    long long period = 30; // seconds, at least 1
    Algorithm algorithm = Algorithm::sha1;
    std::string issuer;
    std::string account;
};

using Clock = std::chrono::system_clock;
// Milliseconds since 1970 reach far enough for every date a code can have (system_clock's own nanoseconds end in
// 2262).
using TimePoint = std::chrono::time_point<Clock, std::chrono::milliseconds>;
inline TimePoint now() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now());
}

// The URI's parameters; nothing for an absent URI, a scheme other than "otpauth" (any letter case), text that
// does not read as URL components, or no usable "secret" item. Bad "digits", "period" or "algorithm" values fall
// back to 6, 30 and sha1.
std::optional<Parameters> parse(std::optional<std::string_view> uri);

// The code at the time, zero-padded to the number of digits; nothing when the URI does not parse, the secret is
// not base32 (after dropping "=", " " and "-") or decodes to no byte, there are more than 9 digits, or the time
// is before 1970.
std::optional<SecretString> generate(std::optional<std::string_view> uri, TimePoint at = now());

// Seconds left in the time step that holds the time: from 1 to period. period must be at least 1.
long long remainingSeconds(long long period, TimePoint at = now());

} // namespace OneTimeCode

} // namespace keelfill
