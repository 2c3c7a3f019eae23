/*
 * Converts between bytes and base64 text in the standard or URL-safe alphabet, with reverse tables
 * built at compile time for decoding. encode and decode are templates over the output container,
 * so the public functions only choose std::string or SecureString, and std::vector or SecureBytes.
 * Decoding checks the whole text for symbols, then length, then padding before producing any byte.
 * The first failure found is returned as a Base64Error.
 */
#include "codec/Base64.h"

#include <array>

#include <fmt/format.h>

namespace mirelle::codec {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps every byte value to its 6-bit index or -1; '=' and whitespace are in neither alphabet and
// so stay -1.
constexpr std::array<std::int8_t, 256> reverseTable(const char* symbols) {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kStandardReverse = reverseTable(kStandard);
constexpr auto kUrlSafeReverse = reverseTable(kUrlSafe);

template <class Text> Text encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding) {
    const char* symbols = alphabet == Base64Alphabet::Standard ? kStandard : kUrlSafe;
    Text out;
    // Reserves 4 * ceil(n / 3), the padded length, which also covers unpadded output.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(symbols[(group >> 18) & 63]);
        out.push_back(symbols[(group >> 12) & 63]);
        out.push_back(symbols[(group >> 6) & 63]);
        out.push_back(symbols[group & 63]);
    }
    // One or two trailing bytes give two or three symbols, followed by two or one '='. Example:
    // 0xFF alone gives indices 63 and 48, "/w==" in the standard alphabet.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2)
            group |= std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(symbols[(group >> 18) & 63]);
        out.push_back(symbols[(group >> 12) & 63]);
        if (rest == 2)
            out.push_back(symbols[(group >> 6) & 63]);
        if (padding == Base64Padding::Write)
            out.append(rest == 1 ? 2 : 1, '=');
    }
    return out;
}

template <class Bytes> std::expected<Bytes, Base64Error> decode(std::string_view text, Base64Alphabet alphabet) {
    const auto& table = alphabet == Base64Alphabet::Standard ? kStandardReverse : kUrlSafeReverse;

    // Padding is optional, but when it is there it must be what the data length calls for.
    std::size_t dataLength = text.size();
    // Only trailing '=' count as padding; an '=' in the middle stays in the data and fails the
    // symbol check at its offset.
    while (dataLength > 0 && text[dataLength - 1] == '=')
        --dataLength;
    const std::size_t padCount = text.size() - dataLength;
    for (std::size_t i = 0; i < dataLength; ++i)
        if (table[static_cast<unsigned char>(text[i])] < 0)
            return std::unexpected(Base64Error(Base64Error::Kind::InvalidSymbol, i));
    // A lone leftover symbol carries 6 bits, too few for a byte, so a data length of 1 mod 4 is
    // refused. InvalidLength and InvalidPadding carry the data length as their offset.
    if (dataLength % 4 == 1)
        return std::unexpected(Base64Error(Base64Error::Kind::InvalidLength, dataLength));
    if (padCount > 0) {
        // Padding must fill the last group out to four symbols. "/w" and "/w==" are accepted, but
        // "/w=" has one '=' where two are called for, and "AAAA=" pads a full group.
        const std::size_t expected = (4 - dataLength % 4) % 4;
        if (padCount != expected)
            return std::unexpected(Base64Error(Base64Error::Kind::InvalidPadding, dataLength));
    }

    Bytes out;
    out.reserve(dataLength / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        // Each symbol adds 6 bits, and once 8 are pending the top byte is emitted. For "/w", 63
        // then 48 make 12 bits, which emits 0xFF and leaves 4 bits.
        group = (group << 6) | static_cast<std::uint32_t>(table[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
        }
    }
    // Bits left in `group` past the last whole byte are dropped, whatever their value.
    return out;
}

} // namespace

// Only InvalidSymbol shows its offset; the final return covers a kind value outside the three
// enumerators.
std::string Base64Error::message() const {
    switch (kind_) {
    case Kind::InvalidSymbol:
        return fmt::format("Invalid symbol at offset {}", offset_);
    case Kind::InvalidLength:
        return "Invalid input length";
    case Kind::InvalidPadding:
        return "Invalid padding";
    }
    return "Invalid base64";
}

std::string Base64Error::debugText() const {
    switch (kind_) {
    case Kind::InvalidSymbol:
        return fmt::format("InvalidSymbol {{ offset: {} }}", offset_);
    case Kind::InvalidLength:
        return "InvalidLength";
    case Kind::InvalidPadding:
        return "InvalidPadding";
    }
    return "Invalid";
}

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding) {
    return encode<std::string>(bytes, alphabet, padding);
}

SecureString base64EncodeSecure(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding) {
    return encode<SecureString>(bytes, alphabet, padding);
}

std::expected<std::vector<std::uint8_t>, Base64Error> base64Decode(std::string_view text, Base64Alphabet alphabet) {
    return decode<std::vector<std::uint8_t>>(text, alphabet);
}

std::expected<SecureBytes, Base64Error> base64DecodeSecure(std::string_view text, Base64Alphabet alphabet) {
    return decode<SecureBytes>(text, alphabet);
}

// When both attempts fail, the URL-safe error is returned. That attempt checks symbols first, so a
// standard-alphabet text with bad padding that contains '+' or '/' is reported as InvalidSymbol at
// the first of them.
std::expected<SecureBytes, Base64Error> base64DecodeEitherSecure(std::string_view text) {
    auto standard = decode<SecureBytes>(text, Base64Alphabet::Standard);
    if (standard)
        return standard;
    return decode<SecureBytes>(text, Base64Alphabet::UrlSafe);
}

} // namespace mirelle::codec
