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

class HOTPBuilder;

// Counter-based one-time passwords (RFC 4226). Made by HOTPBuilder or read from a key URI; the secret and its HMAC
// key live in wiping buffers and are overwritten when the context goes away.
class HOTPContext {
public:
    // A context from an "otpauth://hotp/" URI; the error's message() says why the text does not read.
    static std::expected<HOTPContext, OtpAuthError> from_uri(std::string_view uri);
    // The key URI of this context; no label means the default label.
    SecureString to_uri(std::optional<std::string_view> label, std::optional<std::string_view> issuer) const;

    std::string gen_at(std::uint64_t counterValue) const;
    // The code of the current counter; the counter stays.
    std::string gen() const;
    // True when code is the current counter's code; changes nothing.
    bool validate_current(std::string_view code) const;
    // Tries the counters counter .. counter + window - 1; on a match the counter moves past it.
    bool verify(std::string_view code);
    // Moves to the next counter, wrapping to 0 after the largest.
    void inc() { ++counter_; }

    std::span<const std::uint8_t> secret() const { return secret_; }
    std::uint64_t counter() const { return counter_; }
    std::size_t digits() const { return digits_; }
    std::uint16_t window() const { return window_; }
    HashesAlgorithm algorithm() const { return algorithm_; }

private:
    friend class HOTPBuilder;
    HOTPContext(std::span<const std::uint8_t> secret, std::uint64_t counter, std::size_t digits, std::uint16_t window,
                HashesAlgorithm algorithm);

    SecureBytes secret_;
    MacHashKey mac_key_;
    std::uint64_t counter_;
    std::size_t digits_;
    std::uint16_t window_;
    HashesAlgorithm algorithm_;
};

} // namespace mirelle::oath
