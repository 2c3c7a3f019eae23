#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "oath/TOTPContext.h"

namespace mirelle::oath {

// Settings of a TOTP context; what is not set takes its default (empty secret, period 30, look-behind and
// look-ahead 1, initial time 0, 6 digits, SHA-1). The clock drift always starts at 0.
class TOTPBuilder {
public:
    TOTPBuilder& secret(std::span<const std::uint8_t> bytes);
    TOTPBuilder& period(std::uint64_t seconds);
    TOTPBuilder& look_behind(std::uint64_t steps);
    TOTPBuilder& look_ahead(std::uint64_t steps);
    TOTPBuilder& initial_time(std::uint64_t unixSeconds);
    TOTPBuilder& digits(std::size_t value);
    TOTPBuilder& algorithm(HashesAlgorithm value);

    // Absent when the digit count is outside 1 to 9 or the period is 0 (every step computation would divide by it).
    std::optional<TOTPContext> build() const;

private:
    std::optional<SecureBytes> secret_;
    std::optional<std::uint64_t> period_;
    std::optional<std::uint64_t> look_behind_;
    std::optional<std::uint64_t> look_ahead_;
    std::optional<std::uint64_t> initial_time_;
    std::optional<std::size_t> digits_;
    std::optional<HashesAlgorithm> algorithm_;
};

} // namespace mirelle::oath
