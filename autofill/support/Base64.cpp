#include "autofill/support/Base64.h"

#include <array>

namespace keelfill::base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int pad = -2;
constexpr int invalid = -1;

constexpr std::array<int, 256> makeTable(bool urlSafe) {
    std::array<int, 256> table{};
    for (auto& v : table)
        v = invalid;
    for (int i = 0; i < 64; ++i)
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

template <class Out> bool decodeInto(std::string_view text, Options options, Out& out) {
    const auto& table = options.alphabet == Alphabet::standardOrUrlSafe ? eitherTable : standardTable;
    std::size_t extraPads = 0;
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
    if (length % 4 != 0)
        return false;
    auto valueAt = [&](std::size_t i) { return i < text.size() ? table[static_cast<unsigned char>(text[i])] : pad; };

    out.clear();
    out.reserve(length / 4 * 3);
    for (std::size_t group = 0; group < length; group += 4) {
        const bool last = group + 4 == length;
        const int a = valueAt(group), b = valueAt(group + 1), c = valueAt(group + 2), d = valueAt(group + 3);
        if (a < 0 || b < 0)
            return false;
        if (c == invalid || d == invalid)
            return false;
        if ((c == pad || d == pad) && !last)
            return false;
        if (c == pad && d != pad)
            return false;
        const auto bits = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                          (static_cast<std::uint32_t>(c < 0 ? 0 : c) << 6) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        if (c != pad)
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
        if (d != pad)
            out.push_back(static_cast<std::uint8_t>(bits));
    }
    return true;
}

} // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t bits = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(alphabet[(bits >> 18) & 63]);
        out.push_back(alphabet[(bits >> 12) & 63]);
        out.push_back(alphabet[(bits >> 6) & 63]);
        out.push_back(alphabet[bits & 63]);
    }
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
