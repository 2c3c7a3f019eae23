#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mirelle/util/SecureBytes.h"
#include "oath/HashesAlgorithm.h"
#include "oath/MacHashKey.h"
#include "oath/OtpAuth.h"

namespace mirelle::oath {

class TOTPBuilder;

// The current UTC time in whole seconds since the Unix epoch.
std::int64_t get_time();

// Time-based one-time passwords (RFC 6238), with a look-behind/look-ahead window and a clock drift, in steps, that
// verify learns. Times are Unix seconds taken as unsigned 64-bit numbers; all sums and differences wrap.
class TOTPContext {
public:
    // A context from an "otpauth://totp/" URI; the error's message() says why the text does not read.
    static std::expected<TOTPContext, OtpAuthError> from_uri(std::string_view uri);
    // The key URI of this context; no label means the default label.
    SecureString to_uri(std::optional<std::string_view> label, std::optional<std::string_view> issuer) const;

    // The code of step number `step`.
    std::string gen_at(std::uint64_t step) const;
    // The code of the current step.
    std::string gen() const;
    // The code of the step of the moment `elapsed` seconds ago (gen_past is the same).
    std::string gen_with(std::uint64_t elapsed) const;
    std::string gen_past(std::uint64_t elapsed) const { return gen_with(elapsed); }
    // The code of the step of the moment `seconds` from now.
    std::string gen_future(std::uint64_t seconds) const;
    // True when code is the current step's code; changes nothing.
    bool validate_current(std::string_view code) const;
    // True when code is the code of a step from look_behind before to look_ahead after the current one, later than
    // the last step accepted; a match off the current step adds its distance to the clock drift. A code is good
    // once: its step and every earlier one are refused from then on (RFC 6238 section 5.2).
    bool verify(std::string_view code);

    // The step of Unix time `now`, drift included.
    std::uint64_t step_at(std::uint64_t now) const;
    // verify and validate_current at a given time instead of the clock's.
    bool verify_at(std::string_view code, std::uint64_t now);
    bool validate_at(std::string_view code, std::uint64_t now) const;

    std::span<const std::uint8_t> secret() const { return secret_; }
    std::uint64_t period() const { return period_; }
    std::uint64_t look_behind() const { return look_behind_; }
    std::uint64_t look_ahead() const { return look_ahead_; }
    std::uint64_t initial_time() const { return initial_time_; }
    std::int64_t clock_drift() const { return clock_drift_; }
    std::optional<std::uint64_t> last_accepted_step() const { return last_accepted_step_; }
    std::size_t digits() const { return digits_; }
    HashesAlgorithm algorithm() const { return algorithm_; }

private:
    friend class TOTPBuilder;
    TOTPContext(std::span<const std::uint8_t> secret, std::uint64_t period, std::uint64_t lookBehind,
                std::uint64_t lookAhead, std::uint64_t initialTime, std::size_t digits, HashesAlgorithm algorithm);

    SecureBytes secret_;
    MacHashKey mac_key_;
    std::uint64_t period_;
    std::uint64_t look_behind_;
    std::uint64_t look_ahead_;
    std::uint64_t initial_time_;
    std::int64_t clock_drift_ = 0;
    // The step of the last code verify accepted; nothing at or before it is accepted again.
    std::optional<std::uint64_t> last_accepted_step_;
    std::size_t digits_;
    HashesAlgorithm algorithm_;
};

} // namespace mirelle::oath
