#pragma once

// Key URIs of one-time passwords ("otpauth://hotp/..." and "otpauth://totp/..."), the text that authenticator
// applications exchange. HOTPContext and TOTPContext read and write them through these two functions.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "mirelle/util/SecureBytes.h"
#include "oath/HashesAlgorithm.h"

namespace mirelle::oath {

enum class OtpKind { hotp, totp };

// Why a key URI does not read; every message begins "Otpauth uri is malformed".
enum class OtpAuthError {
    malformed,
    missingParts,
    badType,
    missingParameters,
    missingSecretValue,
    missingDigitsValue,
    missingCounterValue,
    missingPeriodValue,
    missingAlgorithmValue,
    badDigitsValue,
    badCounterValue,
    badPeriodValue,
};

std::string_view message(OtpAuthError error);

// What a key URI holds, defaults applied: 6 digits, period 30. `counterOrPeriod` is the HOTP counter or the TOTP
// period. The digit count is within 1 to 9 and a period is at least 1.
struct OtpAuthFields {
    SecureBytes secret;
    HashesAlgorithm algorithm = HashesAlgorithm::SHA1;
    std::uint64_t digits = 6;
    std::uint64_t counterOrPeriod = 0;
};

std::expected<OtpAuthFields, OtpAuthError> readOtpAuth(std::string_view uri, OtpKind kind);

// The label (default "mirelle") and the issuer are percent-encoded, so that neither can add or replace parameters
// when the text is read back. `counterOrPeriod` as above.
SecureString writeOtpAuth(OtpKind kind, std::span<const std::uint8_t> secret, HashesAlgorithm algorithm,
                          std::size_t digits, std::uint64_t counterOrPeriod, std::optional<std::string_view> label,
                          std::optional<std::string_view> issuer);

} // namespace mirelle::oath
