#pragma once

// The library's pull reader of CBOR. It reads one head at a time and leaves the structure to its caller; on top of
// that it reads whole generic values and skips values. It tells the end of the input from malformed bytes, reports
// the offset at which reading stood, checks text strings for UTF-8 and keeps a nesting budget of 128 levels
// (containers and tags each take one), so that no input can make it recurse without bound.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cbor/Value.h"
#include "mirelle/cbor/CborError.h"

namespace mirelle::cbor {

enum class MajorType : std::uint8_t {
    Unsigned = 0,
    Negative = 1,
    Bytes = 2,
    Text = 3,
    Array = 4,
    Map = 5,
    Tag = 6,
    Simple = 7, // false, true, null, undefined, floats, the break
};

// An item's initial byte and its argument.
struct Head {
    MajorType major;
    std::uint8_t info;      // the low five bits of the initial byte
    std::uint64_t argument; // the integer, length, tag number, or a float's bits
    bool indefinite;        // a string, array or map of indefinite length
    std::size_t offset;     // where the item begins

    bool isBreak() const noexcept { return major == MajorType::Simple && info == 31; }
    bool isNull() const noexcept { return major == MajorType::Simple && (info == 22 || info == 23); }
};

// What kind of item a head starts, for error texts ("byte string", "map", ...). Never the item's content.
std::string_view describeKind(const Head& head) noexcept;

class Reader {
public:
    // Levels a reading may use; entering the 128th nested container (or tag) fails.
    static constexpr int kNestingBudget = 128;

    explicit Reader(std::span<const std::uint8_t> input) noexcept : input_(input) {}

    std::size_t offset() const noexcept { return pos_; }
    bool atEnd() const noexcept { return pos_ >= input_.size(); }
    std::span<const std::uint8_t> input() const noexcept { return input_; }

    // The next head, without consuming it. A head with no meaning is an "unassigned type" error; the end of the
    // input is "EOF while parsing a value".
    std::expected<Head, Error> peekHead() const;
    std::expected<Head, Error> readHead();
    // Like readHead, but a break is an "unexpected code" error: used wherever a value must start.
    std::expected<Head, Error> readValueHead();

    // The content of a byte or text string whose head was just read, definite or in definite chunks.
    std::expected<std::vector<std::uint8_t>, Error> readByteContent(const Head& head);
    // Text content is checked for UTF-8 ("invalid UTF-8").
    std::expected<std::string, Error> readTextContent(const Head& head);

    // Nesting: each container or tag entered takes a level until it is left.
    std::expected<void, Error> enter(std::size_t offset);
    void leave() noexcept { --depth_; }

    // Enters the array or map whose head was just read, calls each() at every element (or entry: each() then reads
    // the key and the value) until the container ends, and leaves it. each() returns std::expected<void, Error>; its
    // first failure stops the walk.
    template <class Each> std::expected<void, Error> readElements(const Head& head, Each&& each);

    // A whole item as a generic value, or skipped (still checked for well-formedness and UTF-8).
    std::expected<Value, Error> readValue();
    std::expected<void, Error> skipValue();

    // Fails with "trailing data" at the first byte left, if any.
    std::expected<void, Error> expectEnd() const;

    Error eofValue() const { return Error(Error::Code::EofWhileParsingValue, input_.size()); }

private:
    template <class Bytes> std::expected<Bytes, Error> readStringContent(const Head& head);
    std::expected<std::size_t, Error> takeLength(const Head& head);

    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

// Steps through the elements of an array, or the entries of a map, whose head was just read: definite ones by
// count, indefinite ones up to the break (which it consumes).
class ContainerWalk {
public:
    explicit ContainerWalk(const Head& head) noexcept
        : remaining_(head.argument), indefinite_(head.indefinite), isMap_(head.major == MajorType::Map) {}

    // True when another element (or entry) follows; false at the container's end. Input that ends where the next
    // element or the break should be is "EOF while parsing an array" (or "a map").
    std::expected<bool, Error> next(Reader& reader);
    // Elements (or entries) stepped over so far.
    std::size_t count() const noexcept { return count_; }

private:
    std::uint64_t remaining_;
    bool indefinite_;
    bool isMap_;
    bool done_ = false;
    std::size_t count_ = 0;
};

template <class Each> std::expected<void, Error> Reader::readElements(const Head& head, Each&& each) {
    if (auto ok = enter(head.offset); !ok)
        return ok;
    ContainerWalk walk(head);
    for (;;) {
        auto more = walk.next(*this);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        if (auto ok = each(); !ok)
            return ok;
    }
    leave();
    return {};
}

} // namespace mirelle::cbor
