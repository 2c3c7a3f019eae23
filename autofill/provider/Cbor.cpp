/*
 * Encodes a bare private key as a small CBOR map and recognises bytes that already have that
 * shape. wrapPrivateKey builds the map from header and the text helper, and looksLikeWrappedKey
 * looks for the same "key_alg" item that appendText writes.
 */
#include "autofill/provider/Cbor.h"

#include <algorithm>

namespace keelfill::Cbor {

namespace {

// The same bytes that appendText writes for "key_alg": a text head for seven bytes, then the seven
// characters.
constexpr std::uint8_t keyAlgItem[] = {0x67, 'k', 'e', 'y', '_', 'a', 'l', 'g'};

void append(SecretBytes& out, const SecretBytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A CBOR text item: a major-type-3 head carrying the byte length, then the raw bytes.
void appendText(SecretBytes& out, std::string_view text) {
    append(out, header(3, text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

// The major type fills the top three bits, and the value either fits in the low five bits or
// follows in 1, 2 or 4 big-endian bytes. Example: header(4, 300) gives 0x99, 0x01, 0x2C.
SecretBytes header(std::uint8_t majorType, std::uint64_t value) {
    const auto type = static_cast<std::uint8_t>(majorType << 5);
    if (value <= 23)
        return {static_cast<std::uint8_t>(type | value)};
    if (value <= 0xFF)
        return {static_cast<std::uint8_t>(type | 24), static_cast<std::uint8_t>(value)};
    if (value <= 0xFFFF)
        return {static_cast<std::uint8_t>(type | 25), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    return {static_cast<std::uint8_t>(type | 26), static_cast<std::uint8_t>(value >> 24),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

SecretBytes wrapPrivateKey(std::span<const std::uint8_t> key, std::string_view algorithm) {
    // 0xA2 is the head that header(5, 2) gives, a map of two pairs.
    SecretBytes out{0xA2};
    appendText(out, "key_alg");
    appendText(out, algorithm);
    appendText(out, "private_key");
    append(out, header(4, key.size()));
    // Each key byte becomes its own unsigned integer: values 0 to 23 take one byte and 24 to 255
    // take two, so the output length depends on the key's contents.
    for (const auto byte : key)
        append(out, header(0, byte));
    return out;
}

bool looksLikeWrappedKey(std::span<const std::uint8_t> bytes) {
    // Major type 5 (map) in the first byte is required. The map's size is not checked, and the
    // text item may sit anywhere in the bytes.
    if (bytes.empty() || (bytes[0] >> 5) != 5)
        return false;
    return std::search(bytes.begin(), bytes.end(), std::begin(keyAlgItem), std::end(keyAlgItem)) != bytes.end();
}

} // namespace keelfill::Cbor
