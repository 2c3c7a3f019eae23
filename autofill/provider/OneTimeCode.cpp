/*
 * Reads otpauth URIs into Parameters and computes time-based one-time codes from them. parse
 * checks the scheme and reads the secret, label, issuer, digits, period and algorithm, with
 * defaults of 6 digits and 30 seconds. generate decodes the base32 secret, derives a counter from
 * the time, computes an HMAC through OpenSSL and truncates it to the requested number of digits.
 * remainingSeconds tells how long the current code stays valid. Key bytes and code text are held
 * in secret types, and the MAC and format buffers are cleansed after use.
 */
#include "autofill/provider/OneTimeCode.h"

#include <array>
#include <cstdio>
#include <vector>

#include <openssl/evp.h>

#include "autofill/provider/UrlComponents.h"
#include "autofill/support/Text.h"

namespace keelfill::OneTimeCode {

namespace {

using QueryItems = std::vector<UrlComponents::QueryItem>;

// Duplicate names resolve to the first occurrence, here and in every lookup built on it.
const UrlComponents::QueryItem* first(const QueryItems& items, std::string_view name) {
    for (const auto& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// The first item of that name as a positive decimal integer; the first item decides even when a later one reads.
std::optional<std::int64_t> positive(const QueryItems& items, std::string_view name) {
    const auto* item = first(items, name);
    if (!item || !item->value || item->value->empty())
        return std::nullopt;
    const auto value = text::parseInt64(*item->value);
    if (!value || *value <= 0)
        return std::nullopt;
    return value;
}

// Splits at the first ":" into at most two parts, leaving out empty parts (a ":" that would only cut off an empty
// part does not count as the split).
std::vector<std::string_view> splitLabel(std::string_view label) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    std::size_t at = 0;
    // Walks characters rather than bytes, so a multibyte character is never split; each offset is
    // recovered from the view's pointer.
    for (const auto character : text::characters(label)) {
        const auto offset = static_cast<std::size_t>(character.data() - label.data());
        at = offset + character.size();
        if (character != ":")
            continue;
        if (offset > start) {
            parts.push_back(label.substr(start, offset - start));
            start = at;
            break;
        }
        start = at;
    }
    if (start < label.size())
        parts.push_back(label.substr(start));
    return parts;
}

std::optional<SecretBytes> decodeBase32(std::string_view secret) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const SecretString upper(text::upper(secret));
    SecretBytes key;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const auto character : text::characters(upper.view())) {
        // Padding, spaces and hyphens are skipped wherever they appear.
        if (character == "=" || character == " " || character == "-")
            continue;
        // Each accepted character is a single byte after uppercasing; a longer character, or one
        // outside the alphabet, rejects the whole secret.
        const auto value = character.size() == 1 ? alphabet.find(character[0]) : std::string_view::npos;
        if (value == std::string_view::npos)
            return std::nullopt;
        // Five bits are added per character, and a byte is emitted once eight are held. For
        // example, two characters give 10 bits: one byte out, 2 bits left. Bits left under eight
        // at the end are dropped, and high bits shifted past 32 are never read, since at most 12
        // bits are pending.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            key.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    buffer = 0;
    // A secret of only skipped characters, or of a single character (5 bits), yields no byte and
    // is refused.
    if (key.empty())
        return std::nullopt;
    return key;
}

// The digest name handed to OpenSSL for the HMAC; SHA-1 is the fallback case.
const char* digestName(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::sha256:
        return "SHA256";
    case Algorithm::sha512:
        return "SHA512";
    case Algorithm::sha1:
        break;
    }
    return "SHA1";
}

// Whole seconds since 1970, or nothing before it.
std::optional<std::int64_t> secondsSince1970(TimePoint at) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    // The sign is taken from the raw duration because the cast truncates toward zero; half a
    // second before 1970 would otherwise read as 0.
    if (at.time_since_epoch().count() < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

// The lowercase names that algorithm query values are matched against after lowering, so SHA256 in
// a URI reads as sha256.
std::string_view rawValue(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::sha256:
        return "sha256";
    case Algorithm::sha512:
        return "sha512";
    case Algorithm::sha1:
        break;
    }
    return "sha1";
}

std::optional<Algorithm> algorithmFromRawValue(std::string_view raw) {
    for (const auto algorithm : {Algorithm::sha1, Algorithm::sha256, Algorithm::sha512})
        if (rawValue(algorithm) == raw)
            return algorithm;
    return std::nullopt;
}

std::optional<Parameters> parse(std::optional<std::string_view> uri) {
    if (!uri || !text::lower(*uri).starts_with("otpauth://"))
        return std::nullopt;
    // Entries carry URIs as people typed or pasted them; blanks and the like are read as the platform reads them.
    const auto url = UrlComponents::parseEncodingInvalidCharacters(*uri);
    if (!url)
        return std::nullopt;
    // A URI without a query has no items and then fails the secret check.
    const auto items = url->queryItems().value_or(QueryItems{});

    const auto* secret = first(items, "secret");
    if (!secret || !secret->value || secret->value->empty())
        return std::nullopt;

    Parameters parameters;
    parameters.secret = SecretString(*secret->value);

    // The label is the path without leading and trailing slashes. For example, /Acme:user gives
    // issuer Acme and account user. A label whose colon would leave an empty side, such as :user,
    // stays whole as the account.
    auto path = url->path();
    std::string_view label = path;
    while (label.starts_with('/'))
        label.remove_prefix(1);
    while (label.ends_with('/'))
        label.remove_suffix(1);
    const auto parts = splitLabel(label);
    parameters.account = std::string(parts.size() == 2 ? parts[1] : label);
    // A non-empty issuer item wins over the label's prefix.
    if (const auto* issuer = first(items, "issuer"); issuer && issuer->value && !issuer->value->empty())
        parameters.issuer = *issuer->value;
    else if (parts.size() == 2)
        parameters.issuer = std::string(parts[0]);

    // More than nine digits is refused when a code is made; clamp here only so that the value fits an int.
    const auto digits = positive(items, "digits").value_or(6);
    // For example, digits=12 stays 12 here and generate refuses it, while a huge value becomes
    // 1000; a zero, negative or non-numeric value gave 6 above.
    parameters.digits = static_cast<int>(std::min<std::int64_t>(digits, 1000));
    parameters.period = positive(items, "period").value_or(30);
    // An algorithm item whose lowercased value names no known algorithm gives SHA-1; without the
    // item, the field keeps its default.
    if (const auto* algorithm = first(items, "algorithm"); algorithm && algorithm->value)
        parameters.algorithm = algorithmFromRawValue(text::lower(*algorithm->value)).value_or(Algorithm::sha1);
    return parameters;
}

std::optional<SecretString> generate(std::optional<std::string_view> uri, TimePoint at) {
    const auto parameters = parse(uri);
    if (!parameters)
        return std::nullopt;
    const auto key = decodeBase32(parameters->secret.view());
    if (!key)
        return std::nullopt;
    const auto seconds = secondsSince1970(at);
    if (!seconds)
        return std::nullopt;
    // The counter is the number of whole periods since 1970. For example, 59 seconds with a
    // 30-second period gives counter 1. The period is positive by parse.
    const auto counter = static_cast<std::uint64_t>(*seconds) / static_cast<std::uint64_t>(parameters->period);
    std::array<std::uint8_t, 8> message{};
    // The counter is written big-endian, most significant byte first, into the eight-byte message.
    for (int i = 0; i < 8; ++i)
        message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));

    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    std::size_t macLength = 0;
    // A failed or shorter-than-20-byte MAC gives no code. The length check also keeps offset + 3
    // inside the MAC, since offset is at most 15.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digestName(parameters->algorithm), nullptr, key->data(), key->size(),
                   message.data(), message.size(), mac.data(), mac.size(), &macLength) ||
        macLength < 20)
        return std::nullopt;

    // The low four bits of the last MAC byte pick where four bytes are read, and the top bit is
    // cleared so the value fits in 31 bits.
    const auto offset = mac[macLength - 1] & 0x0F;
    const std::uint32_t value = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                                (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    OPENSSL_cleanse(mac.data(), mac.size());
    // Checked before the modulus is built, because 10 to the tenth does not fit its 32 bits.
    if (parameters->digits > 9)
        return std::nullopt;
    std::uint32_t modulus = 1;
    for (int i = 0; i < parameters->digits; ++i)
        modulus *= 10;
    char buffer[16] = {};
    // The remainder is zero-padded to the digit count. For example, 1234 with 6 digits gives
    // 001234.
    std::snprintf(buffer, sizeof buffer, "%0*u", parameters->digits, value % modulus);
    SecretString code(buffer);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return code;
}

// Seconds until the next period boundary, from 1 to period. For example, 59 seconds with period 30
// leaves 1, and exactly on a boundary a full period is returned.
long long remainingSeconds(long long period, TimePoint at) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    // The double modulo keeps the remainder non-negative for times before 1970, where % on a
    // negative count is negative; floor keeps a fractional negative time in the earlier second.
    const auto into = ((seconds % period) + period) % period;
    return period - into;
}

} // namespace keelfill::OneTimeCode
