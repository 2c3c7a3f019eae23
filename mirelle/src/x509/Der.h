#pragma once

// A small reader of DER elements: tag, length and content, every length checked against the bytes left. It
// serves the few places where the library must see raw encodings that OpenSSL's decoded structures hide (the
// exact bytes of an algorithm identifier or of a SubjectPublicKeyInfo, extension values OpenSSL does not know).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace mirelle::x509::der {

enum class TagClass : std::uint8_t { Universal = 0, Application = 1, ContextSpecific = 2, Private = 3 };

struct Element {
    TagClass tagClass = TagClass::Universal;
    bool constructed = false;
    std::uint32_t number = 0;
    std::span<const std::uint8_t> whole;   // header and content
    std::span<const std::uint8_t> content; // content only

    bool is(TagClass c, bool cons, std::uint32_t n) const noexcept {
        return tagClass == c && constructed == cons && number == n;
    }
};

// Universal tag numbers used here.
inline constexpr std::uint32_t kInteger = 2, kBitString = 3, kOctetString = 4, kNull = 5, kObjectIdentifier = 6,
                               kSequence = 16;

struct ReadError {
    enum class Kind : std::uint8_t {
        Incomplete, // the header itself is cut short: how much more is needed is unknown
        NeedsBytes, // the header is complete; `needed` more content bytes are missing
        Malformed,  // not a DER element (indefinite or oversized length, oversized tag number)
    };
    Kind kind;
    std::size_t needed = 0;
    std::string what; // for Malformed
};

// Reads the element at the start of `bytes` and advances `bytes` past it.
std::expected<Element, ReadError> read(std::span<const std::uint8_t>& bytes);

// Reads the elements of a constructed element's content one by one.
class Sequence {
public:
    explicit Sequence(std::span<const std::uint8_t> content) noexcept : rest_(content) {}
    bool atEnd() const noexcept { return rest_.empty(); }
    // The next element, or nothing at the end or on malformed content.
    std::expected<Element, ReadError> next() { return read(rest_); }
    // The next element only when its tag is the one given; otherwise nothing is consumed.
    std::expected<Element, ReadError> nextIf(TagClass c, bool constructed, std::uint32_t number, bool& found);

private:
    std::span<const std::uint8_t> rest_;
};

} // namespace mirelle::x509::der
