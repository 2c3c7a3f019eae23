/*
 * Reads and writes otpauth key URIs. readOtpAuth checks the scheme, then checks the type against
 * the kind asked for, then splits the query into key=value pairs. It collects the secret,
 * algorithm, digits and the counter or period into OtpAuthFields and returns the first error it
 * finds. writeOtpAuth builds the text the other way: it percent-encodes the label and issuer and
 * base32-encodes the secret into a SecureString. Helpers in the unnamed namespace parse numbers,
 * decode secrets and escape text.
 */
#include "oath/OtpAuth.h"

#include <charconv>
#include <limits>

#include <openssl/crypto.h>

#include "codec/Base32.h"
#include "codec/Hex.h"
#include "oath/OneTimeCode.h"

namespace mirelle::oath {

namespace {

constexpr std::string_view kSeparator = "://";
constexpr std::string_view kDefaultLabel = "mirelle";
// Marks a HOTP URI with no counter parameter; an explicit counter of this value also reads as
// missing.
constexpr std::uint64_t kNoCounter = std::numeric_limits<std::uint64_t>::max();

std::string_view typeText(OtpKind kind) {
    return kind == OtpKind::hotp ? "hotp" : "totp";
}

// An unsigned decimal of at most 64 bits with an optional leading "+".
std::optional<std::uint64_t> readUnsigned(std::string_view text) {
    // from_chars takes no sign, so the "+" is removed here; a lone "+" leaves nothing and fails.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value above 2^64 - 1 gives a range error, and "7x" stops before the end; both read as
    // absent.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Hexadecimal, either case, two digits a byte. The codec's plain vector is wiped here once copied.
std::optional<SecureBytes> hexSecret(std::string_view text) {
    auto decoded = codec::hexDecode(text);
    if (!decoded)
        return std::nullopt;
    SecureBytes out(decoded->begin(), decoded->end());
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return out;
}

// Upper-case base32, then lower-case base32, then hexadecimal: the forms secrets are found in.
std::optional<SecureBytes> readSecret(std::string_view value) {
    // A value that decodes as base32 is never tried as hexadecimal.
    if (auto bytes = codec::base32Decode(value, codec::Base32Alphabet::upper))
        return bytes;
    if (auto bytes = codec::base32Decode(value, codec::Base32Alphabet::lower))
        return bytes;
    return hexSecret(value);
}

HashesAlgorithm readAlgorithm(std::string_view value) {
    if (value == "SHA256")
        return HashesAlgorithm::SHA256;
    if (value == "SHA512")
        return HashesAlgorithm::SHA512;
    // Any other name, lower-case "sha256" included, reads as SHA-1.
    return HashesAlgorithm::SHA1;
}

// Everything but the unreserved characters and the ":" and "@" of "issuer:account" labels is escaped, so the text
// cannot end the label or a value, start a parameter, or hold a "://".
void appendPercentEncoded(SecureString& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == ':' || c == '@';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // A byte such as space (0x20) becomes "%20": the high and the low four bits each pick
            // one hex digit.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
}

void appendNumber(SecureString& out, std::uint64_t value) {
    // 24 characters hold the 20 digits of the largest 64-bit value.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

} // namespace

// The final return covers values outside the enumeration.
std::string_view message(OtpAuthError error) {
    switch (error) {
    case OtpAuthError::malformed:
        return "Otpauth uri is malformed";
    case OtpAuthError::missingParts:
        return "Otpauth uri is malformed, missing parts";
    case OtpAuthError::badType:
        return "Otpauth uri is malformed, bad type";
    case OtpAuthError::missingParameters:
        return "Otpauth uri is malformed, missing parameters";
    case OtpAuthError::missingSecretValue:
        return "Otpauth uri is malformed, missing secret value";
    case OtpAuthError::missingDigitsValue:
        return "Otpauth uri is malformed, missing digits value";
    case OtpAuthError::missingCounterValue:
        return "Otpauth uri is malformed, missing counter value";
    case OtpAuthError::missingPeriodValue:
        return "Otpauth uri is malformed, missing period value";
    case OtpAuthError::missingAlgorithmValue:
        return "Otpauth uri is malformed, missing algorithm value";
    case OtpAuthError::badDigitsValue:
        return "Otpauth uri is malformed, bad digits value";
    case OtpAuthError::badCounterValue:
        return "Otpauth uri is malformed, bad counter value";
    case OtpAuthError::badPeriodValue:
        return "Otpauth uri is malformed, bad period value";
    }
    return "Otpauth uri is malformed";
}

std::expected<OtpAuthFields, OtpAuthError> readOtpAuth(std::string_view uri, OtpKind kind) {
    const std::size_t schemeEnd = uri.find(kSeparator);
    // With no "://", substr(0, npos) is the whole text. So "otpauth" alone passes this check and
    // then fails with missingParts, while any other text without "://" is malformed.
    if (uri.substr(0, schemeEnd) != "otpauth")
        return std::unexpected(OtpAuthError::malformed);
    if (schemeEnd == std::string_view::npos)
        return std::unexpected(OtpAuthError::missingParts);
    std::string_view rest = uri.substr(schemeEnd + kSeparator.size());
    rest = rest.substr(0, rest.find(kSeparator)); // nothing from a second "://" on is read

    const std::size_t typeEnd = rest.find('/');
    // Same order here: "hotp" with no "/" after it is missingParameters, and a different type is
    // badType.
    if (rest.substr(0, typeEnd) != typeText(kind))
        return std::unexpected(OtpAuthError::badType);
    if (typeEnd == std::string_view::npos)
        return std::unexpected(OtpAuthError::missingParameters);
    std::string_view labelPiece = rest.substr(typeEnd + 1);
    // The label is cut at its next "/", and the query starts after the last "?" of what is left.
    // With no "?", the whole piece is read as parameters.
    labelPiece = labelPiece.substr(0, labelPiece.find('/'));
    const std::size_t query = labelPiece.rfind('?');
    std::string_view parameters = query == std::string_view::npos ? labelPiece : labelPiece.substr(query + 1);

    OtpAuthFields fields;
    // HOTP starts with the marker so that a missing counter can be found at the end; TOTP starts
    // with the default period of 30.
    fields.counterOrPeriod = kind == OtpKind::hotp ? kNoCounter : 30;
    // Parameters are split on "&" and read in order. Keys that are not handled are skipped, a key
    // that repeats overwrites the earlier value, and the first bad value ends the read with its
    // error.
    while (true) {
        const std::size_t amp = parameters.find('&');
        const std::string_view piece = parameters.substr(0, amp);
        const std::size_t eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        const bool hasValue = eq != std::string_view::npos;
        std::string_view value = hasValue ? piece.substr(eq + 1) : std::string_view();
        value = value.substr(0, value.find('=')); // drops base32 padding after a secret

        if (key == "secret") {
            if (!hasValue)
                return std::unexpected(OtpAuthError::missingSecretValue);
            auto secret = readSecret(value);
            if (!secret)
                return std::unexpected(OtpAuthError::missingSecretValue);
            fields.secret = std::move(*secret);
        } else if (key == "digits") {
            if (!hasValue)
                return std::unexpected(OtpAuthError::missingDigitsValue);
            const auto digits = readUnsigned(value);
            // A count outside 1 to 9 gives codes that are empty (and match anything) or overflow the modulus.
            if (!digits || !digitsSupported(*digits))
                return std::unexpected(OtpAuthError::badDigitsValue);
            fields.digits = *digits;
        } else if (key == "counter" && kind == OtpKind::hotp) {
            if (!hasValue)
                return std::unexpected(OtpAuthError::missingCounterValue);
            const auto counter = readUnsigned(value);
            if (!counter)
                return std::unexpected(OtpAuthError::badCounterValue);
            fields.counterOrPeriod = *counter;
        } else if (key == "period" && kind == OtpKind::totp) {
            if (!hasValue)
                return std::unexpected(OtpAuthError::missingPeriodValue);
            const auto period = readUnsigned(value);
            // Steps are time divided by the period.
            if (!period || *period == 0)
                return std::unexpected(OtpAuthError::badPeriodValue);
            fields.counterOrPeriod = *period;
        } else if (key == "algorithm") {
            if (!hasValue)
                return std::unexpected(OtpAuthError::missingAlgorithmValue);
            fields.algorithm = readAlgorithm(value);
        }

        // The piece after the last "&" is read before the loop ends; an empty piece, as after a
        // trailing "&", matches no key.
        if (amp == std::string_view::npos)
            break;
        parameters.remove_prefix(amp + 1);
    }

    // Both kinds need a secret, and HOTP also needs a counter.
    if (fields.secret.empty() || (kind == OtpKind::hotp && fields.counterOrPeriod == kNoCounter))
        return std::unexpected(OtpAuthError::malformed);
    return fields;
}

SecureString writeOtpAuth(OtpKind kind, std::span<const std::uint8_t> secret, HashesAlgorithm algorithm,
                          std::size_t digits, std::uint64_t counterOrPeriod, std::optional<std::string_view> label,
                          std::optional<std::string_view> issuer) {
    SecureString out;
    // Reserves room for the fixed text, the base32 secret (8 characters for every 5 bytes, so
    // under 2 a byte), and the label and issuer at worst 3 characters a byte once percent-encoded.
    out.reserve(64 + secret.size() * 2 + (label ? label->size() * 3 : 0) + (issuer ? issuer->size() * 3 : 0));
    out.append("otpauth://");
    out.append(typeText(kind));
    out.push_back('/');
    appendPercentEncoded(out, label.value_or(kDefaultLabel));
    out.append("?secret=");
    // The secret is written in upper-case base32, the form readSecret tries first.
    out.append(codec::base32Encode(secret, codec::Base32Alphabet::upper));
    out.append("&algorithm=");
    out.append(toText(algorithm));
    out.append("&digits=");
    appendNumber(out, digits);
    out.append(kind == OtpKind::hotp ? "&counter=" : "&period=");
    appendNumber(out, counterOrPeriod);
    if (issuer) {
        out.append("&issuer=");
        appendPercentEncoded(out, *issuer);
    }
    return out;
}

} // namespace mirelle::oath
