#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "oath/HOTPContext.h"

namespace mirelle::oath {

// Settings of a HOTP context; what is not set takes its default (empty secret, counter 0, 6 digits, window 2,
// SHA-1).
class HOTPBuilder {
public:
    HOTPBuilder& secret(std::span<const std::uint8_t> bytes);
    HOTPBuilder& counter(std::uint64_t value);
    HOTPBuilder& digits(std::size_t value);
    HOTPBuilder& window(std::uint16_t value);
    HOTPBuilder& algorithm(HashesAlgorithm value);

    // Absent when the digit count is outside 1 to 9: no code could be written with it.
    std::optional<HOTPContext> build() const;

private:
    std::optional<SecureBytes> secret_;
    std::optional<std::uint64_t> counter_;
    std::optional<std::size_t> digits_;
    std::optional<std::uint16_t> window_;
    std::optional<HashesAlgorithm> algorithm_;
};

} // namespace mirelle::oath
