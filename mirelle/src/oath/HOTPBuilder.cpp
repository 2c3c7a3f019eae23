/*
 * Records each HOTP setting as it is set. build fills every unset setting with its default,
 * rejects an unsupported digit count, and makes a new context. build is const and leaves the
 * builder unchanged, so one builder can make several contexts.
 */
#include "oath/HOTPBuilder.h"

#include "oath/OneTimeCode.h"

namespace mirelle::oath {

HOTPBuilder& HOTPBuilder::secret(std::span<const std::uint8_t> bytes) {
    // Setting the secret again replaces the earlier bytes.
    secret_.emplace(bytes.begin(), bytes.end());
    return *this;
}

HOTPBuilder& HOTPBuilder::counter(std::uint64_t value) {
    counter_ = value;
    return *this;
}

HOTPBuilder& HOTPBuilder::digits(std::size_t value) {
    digits_ = value;
    return *this;
}

HOTPBuilder& HOTPBuilder::window(std::uint16_t value) {
    window_ = value;
    return *this;
}

HOTPBuilder& HOTPBuilder::algorithm(HashesAlgorithm value) {
    algorithm_ = value;
    return *this;
}

std::optional<HOTPContext> HOTPBuilder::build() const {
    const std::size_t digits = digits_.value_or(6);
    if (!digitsSupported(digits))
        return std::nullopt;
    // An unset secret becomes an empty span, so the context is built with no key bytes.
    return HOTPContext(secret_ ? std::span<const std::uint8_t>(*secret_) : std::span<const std::uint8_t>(),
                       counter_.value_or(0), digits, window_.value_or(2), algorithm_.value_or(HashesAlgorithm::SHA1));
}

} // namespace mirelle::oath
