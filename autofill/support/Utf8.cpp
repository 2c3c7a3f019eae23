/*
 * Validates and converts UTF-8 bytes. Every path rests on sequenceLength: valid walks a buffer
 * with it, the strict decode overloads copy the input only once that walk succeeds, decodeLossy
 * pairs it with maximalSubpart to emit one U+FFFD per ill-formed piece, and next maps each
 * sequence to its code point.
 */
#include "autofill/support/Utf8.h"

#include <cstring>

namespace keelfill::utf8 {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Length of the well-formed sequence at offset (Unicode table 3-7), or 0 when it is ill-formed.
std::size_t sequenceLength(const unsigned char* p, std::size_t available) noexcept {
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
        return 1;
    // An index at or past available fails the test, so a sequence cut short yields 0 instead of a
    // read beyond the buffer.
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < available && p[i] >= lo && p[i] <= hi;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    // After E0 the second byte must be at least A0, which rejects overlong forms of code points
    // below U+0800.
    if (b0 == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    // After ED the second byte stops at 9F, which refuses the surrogates.
    if (b0 == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    // A second byte of at least 90 rejects overlong four-byte forms.
    if (b0 == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // A second byte of at most 8F keeps the result at or below U+10FFFF.
    if (b0 == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    // C0, C1, F5 to FF and stray continuation bytes never lead a sequence.
    return 0;
}

// For an ill-formed sequence: how many bytes form its maximal subpart (the longest start of a well-formed sequence,
// at least one byte), which is replaced as one unit.
std::size_t maximalSubpart(const unsigned char* p, std::size_t available) noexcept {
    const unsigned char b0 = p[0];
    unsigned char lo = 0x80, hi = 0xBF;
    std::size_t length = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    // Counts the lead byte plus each following byte that still fits the pattern; the first misfit
    // or the end of input stops it. For E0 A0 41, A0 passes the special range and 41 fails, so two
    // bytes become one U+FFFD and 41 is then read as "A".
    std::size_t n = 1;
    while (n < length && n < available) {
        const unsigned char b = p[n];
        if (b < (n == 1 ? lo : 0x80) || b > (n == 1 ? hi : 0xBF))
            break;
        ++n;
    }
    return n;
}

bool valid(const unsigned char* p, std::size_t size) noexcept {
    std::size_t i = 0;
    while (i < size) {
        // Sealed files are mostly ASCII: skip eight such bytes at a time.
        if (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // The mask keeps the top bit of each byte, so zero means all eight are ASCII; memcpy
            // avoids an unaligned load, and byte order is irrelevant because every mask byte is
            // alike.
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = sequenceLength(p + i, size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

} // namespace

bool isValid(std::string_view bytes) noexcept {
    return valid(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool isValid(std::span<const std::uint8_t> bytes) noexcept {
    return valid(bytes.data(), bytes.size());
}

std::optional<std::string> decode(std::span<const std::uint8_t> bytes) {
    if (!isValid(bytes))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<std::string> decode(std::string_view bytes) {
    if (!isValid(bytes))
        return std::nullopt;
    return std::string(bytes);
}

std::string decodeLossy(std::string_view bytes) {
    std::string out;
    // Only a lower bound: each replacement takes three bytes and may stand for a single input
    // byte.
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = sequenceLength(p + i, bytes.size() - i);
        if (n == 0) {
            append(out, replacement);
            i += maximalSubpart(p + i, bytes.size() - i);
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t sequenceLength(std::string_view text, std::size_t offset) noexcept {
    return sequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + offset, text.size() - offset);
}

char32_t next(std::string_view text, std::size_t& offset) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    const std::size_t n = sequenceLength(p, text.size() - offset);
    switch (n) {
    case 1:
        offset += 1;
        return p[0];
    case 2:
        offset += 2;
        // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        return (char32_t(p[0] & 0x1F) << 6) | char32_t(p[1] & 0x3F);
    case 3:
        offset += 3;
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
    case 4:
        offset += 4;
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
               char32_t(p[3] & 0x3F);
    default:
        // Unlike decodeLossy, which skips a whole maximal subpart, this moves past one byte only,
        // so a truncated sequence can read as several U+FFFD.
        offset += 1;
        return replacement;
    }
}

} // namespace keelfill::utf8
