/*
 * Parses UUID text into 16 bytes. parseUuid picks the form from the length alone (32, 36, 38 or 45
 * characters) and strips the braces or the URN prefix. readDigits then packs the hex digits into
 * bytes, checking hyphen positions when the form has them.
 */
#include "util/Uuid.h"

#include "codec/Hex.h"

namespace mirelle {

namespace {

// 32 digits, with hyphens exactly after digits 8, 12, 16 and 20 when `hyphenated`.
std::optional<UuidBytes> readDigits(std::string_view text, bool hyphenated) noexcept {
    UuidBytes out{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // In the 36-character form, positions 8, 13, 18 and 23 are the hyphens; a hyphen anywhere
        // else fails as a non-hex digit.
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        const int v = codec::hexDigitValue(c);
        // The digit cap keeps the byte index inside the 16-byte array whatever the input.
        if (v < 0 || digit >= 32)
            return std::nullopt;
        // Even digits set the high nibble and odd ones OR in the low nibble: "a5" gives 0xA0, then
        // 0xA5.
        out[digit / 2] = static_cast<std::uint8_t>(digit % 2 ? (out[digit / 2] | v) : (v << 4));
        ++digit;
    }
    if (digit != 32)
        return std::nullopt;
    return out;
}

// Only the text is folded to lower case, so the prefix must already be lower case.
bool startsWithCaseless(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<UuidBytes> parseUuid(std::string_view text) noexcept {
    constexpr std::string_view urn = "urn:uuid:";
    switch (text.size()) {
    case 32:
        return readDigits(text, false);
    case 36:
        return readDigits(text, true);
    case 38:
        if (text.front() != '{' || text.back() != '}')
            return std::nullopt;
        return readDigits(text.substr(1, 36), true);
    case 45:
        if (!startsWithCaseless(text, urn))
            return std::nullopt;
        return readDigits(text.substr(urn.size()), true);
    default:
        return std::nullopt;
    }
}

} // namespace mirelle
