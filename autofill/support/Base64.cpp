/*
 * Encodes bytes as standard padded base64 and decodes it under the caller's alphabet and padding
 * options. Two 256-entry lookup tables are built at compile time from the one alphabet string.
 * decodeInto picks a table, checks the final group and sizes the output from it, then converts the
 * remaining whole groups in place. decode and decodeSecret differ only in the buffer they fill, so
 * both follow the same rules.
 */
#include "autofill/support/Base64.h"

#include <array>
#include <cstdint>

namespace keelfill::base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers are negative, so a single sign test rejects either among data characters.
constexpr std::int8_t pad = -2;
constexpr std::int8_t invalid = -1;

// Every byte starts as invalid, and each alphabet character gets its index. The url-safe table
// also maps "-" and "_" to 62 and 63, so it accepts both alphabets, even mixed in one text.
constexpr std::array<std::int8_t, 256> makeTable(bool urlSafe) {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = invalid;
    for (std::int8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    if (urlSafe) {
        table['-'] = 62;
        table['_'] = 63;
    }
    table['='] = pad;
    return table;
}

constexpr auto standardTable = makeTable(false);
constexpr auto eitherTable = makeTable(true);

// The output is sized once from the length and the pads, then written in place: sealed files run to megabytes.
template <class Out> bool decodeInto(std::string_view text, Options options, Out& out) {
    const auto& table = options.alphabet == Alphabet::standardOrUrlSafe ? eitherTable : standardTable;
    std::size_t extraPads = 0;
    // Missing pads are counted rather than appended, so the text is never copied; valueAt reports
    // positions past the end as pads. Text that already carries its pads has a size divisible by
    // four and gains none.
    if (options.padding == Padding::optional) {
        switch (text.size() % 4) {
        case 1:
            return false;
        case 2:
            extraPads = 2;
            break;
        case 3:
            extraPads = 1;
            break;
        default:
            break;
        }
    }
    const std::size_t length = text.size() + extraPads;
    out.clear();
    // Reached only with required padding, when the size is not a multiple of four.
    if (length % 4 != 0)
        return false;
    if (length == 0)
        return true;
    auto valueAt = [&](std::size_t i) -> int {
        return i < text.size() ? table[static_cast<unsigned char>(text[i])] : pad;
    };

    // The last group may hold pads; every other group holds four characters of the alphabet.
    const std::size_t last = length - 4;
    // Example with optional padding: "QQ" gives length 4 and last 0, with a = b = 16 and c, d as
    // pads. So tailBytes is 1 and the single byte is (16<<2)|(16>>4) = 65.
    const int a = valueAt(last), b = valueAt(last + 1), c = valueAt(last + 2), d = valueAt(last + 3);
    // A pad may stand only in the third or fourth place, and a third-place pad needs a
    // fourth-place pad.
    if (a < 0 || b < 0 || c == invalid || d == invalid || (c == pad && d != pad))
        return false;
    const std::size_t tailBytes = c == pad ? 1 : d == pad ? 2 : 3;
    // For example, 8 characters ending in one "=" give 3 + 2 = 5 bytes.
    out.resize(last / 4 * 3 + tailBytes);
    std::uint8_t* o = out.data();

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t group = 0; group < last; group += 4, in += 4, o += 3) {
        const int w = table[in[0]], x = table[in[1]], y = table[in[2]], z = table[in[3]];
        // This also rejects a "=" inside any group before the last.
        if ((w | x | y | z) < 0) // invalid and pad are both negative
            return false;
        const auto bits = (static_cast<std::uint32_t>(w) << 18) | (static_cast<std::uint32_t>(x) << 12) |
                          (static_cast<std::uint32_t>(y) << 6) | static_cast<std::uint32_t>(z);
        o[0] = static_cast<std::uint8_t>(bits >> 16);
        o[1] = static_cast<std::uint8_t>(bits >> 8);
        o[2] = static_cast<std::uint8_t>(bits);
    }
    // Pads contribute zero bits, and tailBytes decides how many of the three bytes are written.
    const auto bits = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                      (static_cast<std::uint32_t>(c < 0 ? 0 : c) << 6) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
    o[0] = static_cast<std::uint8_t>(bits >> 16);
    if (tailBytes > 1)
        o[1] = static_cast<std::uint8_t>(bits >> 8);
    if (tailBytes > 2)
        o[2] = static_cast<std::uint8_t>(bits);
    return true;
}

} // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Four characters per started group of three bytes: for example, 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t bits = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(alphabet[(bits >> 18) & 63]);
        out.push_back(alphabet[(bits >> 12) & 63]);
        out.push_back(alphabet[(bits >> 6) & 63]);
        out.push_back(alphabet[bits & 63]);
    }
    // One leftover byte yields two characters plus "==", so byte 65 gives "QQ==". Two leftover
    // bytes yield three characters plus "=".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t bits = std::uint32_t(bytes[i]) << 16;
        out.push_back(alphabet[(bits >> 18) & 63]);
        out.push_back(alphabet[(bits >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t bits = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out.push_back(alphabet[(bits >> 18) & 63]);
        out.push_back(alphabet[(bits >> 12) & 63]);
        out.push_back(alphabet[(bits >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string encode(std::string_view bytes) {
    // The characters are reinterpreted as raw bytes; nothing is converted.
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Bytes> decode(std::string_view text, Options options) {
    Bytes out;
    if (!decodeInto(text, options, out))
        return std::nullopt;
    return out;
}

std::optional<SecretBytes> decodeSecret(std::string_view text, Options options) {
    SecretBytes out;
    if (!decodeInto(text, options, out))
        return std::nullopt;
    return out;
}

} // namespace keelfill::base64
