/*
 * Counter-based one-time codes: a context keeps its secret, a counter, a digit count and a
 * look-ahead window, computes codes through codeFor and compares them with sameCode. Only verify
 * moves the counter, and it moves it past the code it matched; gen, gen_at and validate_current
 * leave the counter as it is.
 */
#include "oath/HOTPContext.h"

#include "oath/HOTPBuilder.h"
#include "oath/OneTimeCode.h"

namespace mirelle::oath {

// The secret is kept twice: secret_ for writing the key URI, and a copy inside mac_key_ for
// signing.
HOTPContext::HOTPContext(std::span<const std::uint8_t> secret, std::uint64_t counter, std::size_t digits,
                         std::uint16_t window, HashesAlgorithm algorithm)
    : secret_(secret.begin(), secret.end()), mac_key_(to_mac_hash_key(algorithm, secret)), counter_(counter),
      digits_(digits), window_(window), algorithm_(algorithm) {}

std::expected<HOTPContext, OtpAuthError> HOTPContext::from_uri(std::string_view uri) {
    auto read = readOtpAuth(uri, OtpKind::hotp);
    if (!read)
        return std::unexpected(read.error());
    // The reader has checked the digit count, so the builder cannot refuse it.
    return *HOTPBuilder()
                .secret(read->secret)
                .algorithm(read->algorithm)
                .digits(static_cast<std::size_t>(read->digits))
                .counter(read->counterOrPeriod)
                .window(2)
                .build();
}

SecureString HOTPContext::to_uri(std::optional<std::string_view> label, std::optional<std::string_view> issuer) const {
    return writeOtpAuth(OtpKind::hotp, secret_, algorithm_, digits_, counter_, label, issuer);
}

std::string HOTPContext::gen_at(std::uint64_t counterValue) const {
    return codeFor(mac_key_, counterValue, digits_);
}

std::string HOTPContext::gen() const {
    return gen_at(counter_);
}

bool HOTPContext::validate_current(std::string_view code) const {
    if (code.size() != digits_)
        return false;
    return sameCode(gen(), code);
}

bool HOTPContext::verify(std::string_view code) {
    if (code.size() != digits_)
        return false;
    // Window 0 gives end == counter_ and so accepts nothing. With counter 2^64 - 2 and window 3
    // the sum wraps to 1, which is not above the counter, so the code is refused too.
    const std::uint64_t end = counter_ + window_; // wraps when the window would run past the largest counter
    if (end <= counter_)
        return false;
    for (std::uint64_t c = counter_; c != end; ++c) {
        if (sameCode(gen_at(c), code)) {
            counter_ = c + 1;
            return true;
        }
    }
    return false;
}

} // namespace mirelle::oath
