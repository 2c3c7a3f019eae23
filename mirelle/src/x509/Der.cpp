/*
 * Decodes one tag-length-value header at a time from a byte span and leaves the content
 * uninterpreted. read consumes from the caller's span only on success. Sequence::next reads
 * straight from the sequence's remaining bytes, while nextIf reads from a copy and commits it only
 * on a tag match.
 */
#include "x509/Der.h"

namespace mirelle::x509::der {

namespace {

std::unexpected<ReadError> malformed(std::string what) {
    return std::unexpected(ReadError{ReadError::Kind::Malformed, 0, std::move(what)});
}
std::unexpected<ReadError> incomplete() {
    return std::unexpected(ReadError{ReadError::Kind::Incomplete, 0, {}});
}

} // namespace

std::expected<Element, ReadError> read(std::span<const std::uint8_t>& bytes) {
    std::size_t pos = 0;
    if (bytes.empty())
        return incomplete();
    const std::uint8_t first = bytes[pos++];
    Element element;
    element.tagClass = static_cast<TagClass>(first >> 6);
    element.constructed = (first & 0x20) != 0;
    element.number = first & 0x1F;
    // In the high-tag form, 0x1F 0x81 0x00 gives tag number 128. At most four base-128 digits (28
    // bits) are read. A fifth digit is refused, though a header that ends before it reports
    // Incomplete first.
    if (element.number == 0x1F) {
        // High tag number: base-128 digits, the last one without bit 8.
        std::uint32_t number = 0;
        for (int digits = 0;; ++digits) {
            if (pos >= bytes.size())
                return incomplete();
            if (digits == 4)
                return malformed("tag number too large");
            const std::uint8_t b = bytes[pos++];
            number = (number << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        element.number = number;
    }
    if (pos >= bytes.size())
        return incomplete();
    const std::uint8_t lengthByte = bytes[pos++];
    std::size_t length = 0;
    if (lengthByte < 0x80) {
        length = lengthByte;
    } else if (lengthByte == 0x80) {
        return malformed("indefinite length");
    } else {
        // Long form: the low bits count the big-endian length bytes, so 0x82 0x01 0x00 gives 256;
        // more than four length bytes are refused.
        const std::size_t count = lengthByte & 0x7F;
        if (count > 4)
            return malformed("length too large");
        for (std::size_t i = 0; i < count; ++i) {
            if (pos >= bytes.size())
                return incomplete();
            length = (length << 8) | bytes[pos++];
        }
    }
    const std::size_t left = bytes.size() - pos;
    // Example: a header announcing 10 content bytes with only 4 left reports NeedsBytes with
    // needed set to 6.
    if (length > left)
        return std::unexpected(ReadError{ReadError::Kind::NeedsBytes, length - left, {}});
    element.whole = bytes.subspan(0, pos + length);
    element.content = bytes.subspan(pos, length);
    // Advancing happens only here, so every error return above leaves the caller's bytes
    // untouched.
    bytes = bytes.subspan(pos + length);
    return element;
}

// A read error and a non-matching tag both leave found false. The non-matching element is still
// returned as a value but is not consumed, so callers must test found, not the result, to know
// whether it was taken.
std::expected<Element, ReadError> Sequence::nextIf(TagClass c, bool constructed, std::uint32_t number, bool& found) {
    found = false;
    auto probe = rest_;
    auto element = read(probe);
    if (!element)
        return element;
    if (!element->is(c, constructed, number))
        return element;
    found = true;
    rest_ = probe;
    return element;
}

} // namespace mirelle::x509::der
