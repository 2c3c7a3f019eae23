/*
 * Encodes bytes as unpadded base32 and decodes it back, five bits per symbol, in one of two case
 * alphabets that share the digits 2 to 7. Both directions push bits into a buffer from the right
 * and emit from its top whenever a whole symbol or byte is pending.
 */
#include "codec/Base32.h"

namespace mirelle::codec {

namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz234567";

std::string_view symbols(Base32Alphabet alphabet) {
    return alphabet == Base32Alphabet::upper ? kUpper : kLower;
}

// The 5-bit value of c, or -1 when c is not in the alphabet.
int valueOf(char c, Base32Alphabet alphabet) {
    // Letters are taken only in the alphabet's own case, so decoding with lower refuses 'A'.
    const char first = alphabet == Base32Alphabet::upper ? 'A' : 'a';
    if (c >= first && c <= static_cast<char>(first + 25))
        return c - first;
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}

} // namespace

SecureString base32Encode(std::span<const std::uint8_t> bytes, Base32Alphabet alphabet) {
    const std::string_view table = symbols(alphabet);
    SecureString out;
    // The capacity reserved is ceil(8n / 5) symbols. Example: the byte 0x66 emits 0x66 >> 3 = 12,
    // which is 'M', and leaves 3 bits pending.
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const std::uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(table[(buffer >> bits) & 0x1F]);
        }
    }
    // Leftover bits are shifted up and zero-filled into one last symbol: for 0x66, (0x66 << 2) &
    // 0x1F = 24 gives 'Y', so the text is "MY".
    if (bits > 0)
        out.push_back(table[(buffer << (5 - bits)) & 0x1F]);
    return out;
}

std::optional<SecureBytes> base32Decode(std::string_view text, Base32Alphabet alphabet) {
    SecureBytes out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = valueOf(c, alphabet);
        if (v < 0)
            return std::nullopt;
        // Decoding "MY": 12 then 24 make 408 in 10 bits, which emits 408 >> 2 = 0x66 and leaves 2
        // spare bits that are dropped.
        buffer = ((buffer << 5) | static_cast<std::uint32_t>(v)) & 0xFFF; // at most 12 bits are ever pending
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
    }
    return out;
}

} // namespace mirelle::codec
