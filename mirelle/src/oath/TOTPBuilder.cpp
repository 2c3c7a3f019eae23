/*
 * Collects optional settings for a TOTP context and builds it. Unset settings get their defaults,
 * and a digit count or period that the code computation cannot use is refused.
 */
#include "oath/TOTPBuilder.h"

#include "oath/OneTimeCode.h"

namespace mirelle::oath {

TOTPBuilder& TOTPBuilder::secret(std::span<const std::uint8_t> bytes) {
    // The bytes are copied at once into the builder's own buffer, so the caller's span need not
    // outlive the builder.
    secret_.emplace(bytes.begin(), bytes.end());
    return *this;
}

TOTPBuilder& TOTPBuilder::period(std::uint64_t seconds) {
    period_ = seconds;
    return *this;
}

TOTPBuilder& TOTPBuilder::look_behind(std::uint64_t steps) {
    look_behind_ = steps;
    return *this;
}

TOTPBuilder& TOTPBuilder::look_ahead(std::uint64_t steps) {
    look_ahead_ = steps;
    return *this;
}

TOTPBuilder& TOTPBuilder::initial_time(std::uint64_t unixSeconds) {
    initial_time_ = unixSeconds;
    return *this;
}

TOTPBuilder& TOTPBuilder::digits(std::size_t value) {
    digits_ = value;
    return *this;
}

TOTPBuilder& TOTPBuilder::algorithm(HashesAlgorithm value) {
    algorithm_ = value;
    return *this;
}

std::optional<TOTPContext> TOTPBuilder::build() const {
    // Defaults are applied before the checks, so digits(0) is refused while leaving digits unset
    // gives 6.
    const std::size_t digits = digits_.value_or(6);
    const std::uint64_t period = period_.value_or(30);
    if (!digitsSupported(digits) || period == 0)
        return std::nullopt;
    // Look-behind, look-ahead and initial time take any value; an unset secret becomes an empty
    // span.
    return TOTPContext(secret_ ? std::span<const std::uint8_t>(*secret_) : std::span<const std::uint8_t>(), period,
                       look_behind_.value_or(1), look_ahead_.value_or(1), initial_time_.value_or(0), digits,
                       algorithm_.value_or(HashesAlgorithm::SHA1));
}

} // namespace mirelle::oath
