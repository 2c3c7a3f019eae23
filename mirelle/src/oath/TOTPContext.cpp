/*
 * Time-based codes: a time becomes a step through the initial time, the period and the learned
 * drift, and the step's code comes from codeFor. The gen and validate methods only read state.
 * verify and verify_at update clock_drift_ and last_accepted_step_, so later calls see the drift
 * and refuse steps already used.
 */
#include "oath/TOTPContext.h"

#include <algorithm>
#include <chrono>

#include "oath/OneTimeCode.h"
#include "oath/TOTPBuilder.h"

namespace mirelle::oath {

namespace {

std::uint64_t now() {
    // A time before the epoch is negative and wraps to a very large unsigned value.
    return static_cast<std::uint64_t>(get_time());
}

} // namespace

std::int64_t get_time() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

TOTPContext::TOTPContext(std::span<const std::uint8_t> secret, std::uint64_t period, std::uint64_t lookBehind,
                         std::uint64_t lookAhead, std::uint64_t initialTime, std::size_t digits,
                         HashesAlgorithm algorithm)
    : secret_(secret.begin(), secret.end()), mac_key_(to_mac_hash_key(algorithm, secret)), period_(period),
      look_behind_(lookBehind), look_ahead_(lookAhead), initial_time_(initialTime), digits_(digits),
      algorithm_(algorithm) {}

std::expected<TOTPContext, OtpAuthError> TOTPContext::from_uri(std::string_view uri) {
    auto read = readOtpAuth(uri, OtpKind::totp);
    if (!read)
        return std::unexpected(read.error());
    // The reader has checked digits and period, so the builder cannot refuse them.
    return *TOTPBuilder()
                .secret(read->secret)
                .algorithm(read->algorithm)
                .digits(static_cast<std::size_t>(read->digits))
                .period(read->counterOrPeriod)
                .look_behind(1)
                .look_ahead(1)
                .initial_time(0)
                .build();
}

SecureString TOTPContext::to_uri(std::optional<std::string_view> label, std::optional<std::string_view> issuer) const {
    return writeOtpAuth(OtpKind::totp, secret_, algorithm_, digits_, period_, label, issuer);
}

std::uint64_t TOTPContext::step_at(std::uint64_t time) const {
    // Example: time 59, initial time 0 and period 30 give step 1; a drift of -1, converted to
    // unsigned, wraps the sum back to 0.
    return (time - initial_time_) / period_ + static_cast<std::uint64_t>(clock_drift_);
}

std::string TOTPContext::gen_at(std::uint64_t step) const {
    return codeFor(mac_key_, step, digits_);
}

std::string TOTPContext::gen() const {
    return gen_at(step_at(now()));
}

std::string TOTPContext::gen_with(std::uint64_t elapsed) const {
    // An elapsed value larger than the current time wraps to a very large time instead of failing.
    return gen_at(step_at(now() - elapsed));
}

std::string TOTPContext::gen_future(std::uint64_t seconds) const {
    return gen_at(step_at(now() + seconds));
}

bool TOTPContext::validate_current(std::string_view code) const {
    return validate_at(code, now());
}

bool TOTPContext::validate_at(std::string_view code, std::uint64_t time) const {
    // Comparing lengths first skips the HMAC for a code that cannot match.
    if (code.size() != digits_)
        return false;
    return sameCode(gen_at(step_at(time)), code);
}

bool TOTPContext::verify(std::string_view code) {
    return verify_at(code, now());
}

bool TOTPContext::verify_at(std::string_view code, std::uint64_t time) {
    if (code.size() != digits_)
        return false;
    const std::uint64_t current = step_at(time);
    // Both ends are wrapping sums. With current 0 and look-behind 1, low wraps to 2^64 - 1, which
    // is above high, so the check below refuses.
    std::uint64_t low = current - look_behind_;
    const std::uint64_t high = current + look_ahead_;
    // The window would reach below step 0 or past the last step.
    if (low > high)
        return false;
    // A code already accepted, or one older than it, must not open a second session.
    if (last_accepted_step_) {
        if (*last_accepted_step_ >= high)
            return false;
        // Here last_accepted_step_ < high, so adding 1 cannot wrap. Example: current 10, window 9
        // to 11 and last accepted 9 give low 10.
        low = std::max(low, *last_accepted_step_ + 1);
    }
    for (std::uint64_t step = low;; ++step) {
        if (sameCode(gen_at(step), code)) {
            if (step != current)
                clock_drift_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(clock_drift_) + (step - current));
            last_accepted_step_ = step;
            return true;
        }
        if (step == high)
            return false;
    }
}

} // namespace mirelle::oath
