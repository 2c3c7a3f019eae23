/*
 * Serialises values into CBOR bytes appended to out_, the only state a writer carries. Most typed
 * methods end in writeHead, which puts the major type in the top three bits of the initial byte
 * and picks the shortest argument width. writeBool and writeNull instead push one fixed byte, and
 * writeFloat writes its own head. writeValue walks a Value tree recursively through the typed
 * methods, so arrays and maps get a definite-length header followed by their items in stored
 * order. Floats are narrowed to half or single precision only when no bits are lost.
 */
#include "cbor/Writer.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace mirelle::cbor {
namespace {

// The half-precision bits of value when it converts without loss.
std::optional<std::uint16_t> exactHalf(double value) {
    // Every NaN, whatever its sign or payload, becomes the one quiet half NaN 0x7E00, so a NaN
    // always takes the three-byte form.
    if (std::isnan(value))
        return std::uint16_t{0x7E00};
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Moves bit 63 of the double to bit 15, the sign position of a half, so zeros and infinities
    // keep their sign; -0.0 gives 0x8000.
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 48) & 0x8000);
    if (std::isinf(value))
        return static_cast<std::uint16_t>(sign | 0x7C00);
    if (value == 0.0)
        return sign;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
    // Normal halves: 2^-14 <= |v| < 65520, 11 significant bits.
    if (exponent >= -13 && exponent <= 16) {
        // frexp's exponent is one above the unbiased one, so -13..16 is the half normal range
        // -14..15. Scaling the mantissa by 2^11 gives the 11-bit significand, which must be whole.
        // Example: 1.5 gives mantissa 0.75 and exponent 1, scaled 1536, biased 15, bits 0x3C00 |
        // 0x200 = 0x3E00. For 0.1 the scaled mantissa has a fraction, so it is refused.
        const double scaled = std::ldexp(mantissa, 11);
        if (scaled != std::floor(scaled))
            return std::nullopt;
        const auto significand = static_cast<std::uint16_t>(scaled); // 1024..2047
        // biased equals exponent + 14, which stays within 1..30 for the accepted exponents; the
        // implicit leading bit is dropped by the 0x3FF mask.
        const auto biased = static_cast<std::uint16_t>(exponent - 1 + 15);
        if (biased >= 31)
            return std::nullopt;
        return static_cast<std::uint16_t>(sign | (biased << 10) | (significand & 0x3FF));
    }
    // Subnormal halves: multiples of 2^-24 below 2^-14.
    if (exponent < -13 && exponent >= -23) {
        // Subnormals have no implicit bit and a fixed step of 2^-24, so |value| times 2^24 must be
        // a whole number below 1024; 2^-24 itself, with frexp exponent -23, gives 0x0001.
        const double scaled = std::ldexp(std::fabs(value), 24);
        if (scaled != std::floor(scaled))
            return std::nullopt;
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(scaled));
    }
    // Exponents below -23 or above 16 cannot be held in a half: such values are smaller than 2^-24
    // or at least 65536.
    return std::nullopt;
}

} // namespace

template <class Bytes> void BasicWriter<Bytes>::writeHead(std::uint8_t major, std::uint64_t argument) {
    // The low five bits hold either the argument itself (0..23) or 24..27, meaning that 1, 2, 4 or
    // 8 argument bytes follow.
    const auto initial = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
        out_.push_back(static_cast<std::uint8_t>(initial | argument));
        return;
    }
    // Example: major 0 with argument 500 is above 0xFF but within 0xFFFF, so the bytes are 0x19,
    // then 0x01 0xF4.
    int width;
    if (argument <= 0xFF) {
        out_.push_back(static_cast<std::uint8_t>(initial | 24));
        width = 1;
    } else if (argument <= 0xFFFF) {
        out_.push_back(static_cast<std::uint8_t>(initial | 25));
        width = 2;
    } else if (argument <= 0xFFFFFFFF) {
        out_.push_back(static_cast<std::uint8_t>(initial | 26));
        width = 4;
    } else {
        out_.push_back(static_cast<std::uint8_t>(initial | 27));
        width = 8;
    }
    // Argument bytes go out most significant first, as CBOR requires.
    for (int i = width - 1; i >= 0; --i)
        out_.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

template <class Bytes> void BasicWriter<Bytes>::writeUnsigned(std::uint64_t value) {
    writeHead(0, value);
}

template <class Bytes> void BasicWriter<Bytes>::writeInt(std::int64_t value) {
    // A negative n is written as major 1 with argument -1 - n, computed as -(n + 1) so the
    // smallest int64 does not overflow; -1 becomes the single byte 0x20 and -500 carries 499.
    if (value >= 0)
        writeHead(0, static_cast<std::uint64_t>(value));
    else
        writeHead(1, static_cast<std::uint64_t>(-(value + 1)));
}

template <class Bytes> void BasicWriter<Bytes>::writeBytes(std::span<const std::uint8_t> bytes) {
    writeHead(2, bytes.size());
    // The head's argument counts bytes, so the payload follows with no terminator.
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

template <class Bytes> void BasicWriter<Bytes>::writeText(std::string_view text) {
    writeHead(3, text.size());
    // The string_view's bytes are copied as they are, and its size in bytes is the head's
    // argument.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    out_.insert(out_.end(), data, data + text.size());
}

template <class Bytes> void BasicWriter<Bytes>::writeArrayHeader(std::uint64_t count) {
    writeHead(4, count);
}

template <class Bytes> void BasicWriter<Bytes>::writeMapHeader(std::uint64_t count) {
    writeHead(5, count);
}

template <class Bytes> void BasicWriter<Bytes>::writeTag(std::uint64_t tag) {
    writeHead(6, tag);
}

template <class Bytes> void BasicWriter<Bytes>::writeBool(bool value) {
    // 0xF4, 0xF5 and 0xF6 are major type 7 with the simple values false, true and null.
    out_.push_back(value ? 0xF5 : 0xF4);
}

template <class Bytes> void BasicWriter<Bytes>::writeNull() {
    out_.push_back(0xF6);
}

template <class Bytes> void BasicWriter<Bytes>::writeFloat(double value) {
    // Half, single and double are tried in that order, and the first that reproduces value exactly
    // wins, headed by 0xF9, 0xFA or 0xFB with the bits big-endian after it. 0.1 fails both narrow
    // forms and takes nine bytes.
    if (const auto half = exactHalf(value)) {
        out_.push_back(0xF9);
        out_.push_back(static_cast<std::uint8_t>(*half >> 8));
        out_.push_back(static_cast<std::uint8_t>(*half));
        return;
    }
    const auto single = static_cast<float>(value);
    if (static_cast<double>(single) == value) {
        const auto bits = std::bit_cast<std::uint32_t>(single);
        out_.push_back(0xFA);
        for (int i = 3; i >= 0; --i)
            out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return;
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    out_.push_back(0xFB);
    for (int i = 7; i >= 0; --i)
        out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Recurses once per array item, map key, map value and tagged value, so stack depth follows the
// nesting depth of the Value.
template <class Bytes> void BasicWriter<Bytes>::writeValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null:
        writeNull();
        return;
    case Value::Type::Bool:
        writeBool(*value.asBool());
        return;
    case Value::Type::Integer: {
        const Value::Integer v = *value.asInteger();
        // The same split as writeInt: a negative v carries -(v + 1) under major 1.
        if (v >= 0)
            writeHead(0, static_cast<std::uint64_t>(v));
        else
            writeHead(1, static_cast<std::uint64_t>(-(v + 1)));
        return;
    }
    case Value::Type::Float:
        writeFloat(*value.asFloat());
        return;
    case Value::Type::Bytes:
        writeBytes(*value.asBytes());
        return;
    case Value::Type::Text:
        writeText(*value.asText());
        return;
    case Value::Type::Array:
        writeArrayHeader(value.asArray()->size());
        for (const Value& item : *value.asArray())
            writeValue(item);
        return;
    case Value::Type::Map:
        // The header counts pairs, not items; each entry is written key then value in the map's
        // stored order, with no sorting.
        writeMapHeader(value.asMap()->size());
        for (const MapEntry& entry : *value.asMap()) {
            writeValue(entry.key);
            writeValue(entry.value);
        }
        return;
    case Value::Type::Tag:
        // The tag head applies to the one value written right after it.
        writeTag(*value.tag());
        writeValue(*value.taggedValue());
        return;
    }
}

// The member definitions live only here, so these two are the only Bytes types that link; the
// header's extern template declarations keep other units from instantiating their own.
template class BasicWriter<std::vector<std::uint8_t>>;
template class BasicWriter<SecureBytes>;

} // namespace mirelle::cbor
