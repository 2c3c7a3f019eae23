/*
 * Decodes CBOR from a byte span one head at a time. peekHead splits the initial byte and assembles
 * its argument, readHead and readValueHead consume it, and the string, container and whole-value
 * readers build on those. Containers are stepped through by ContainerWalk inside readElements, and
 * every container or tag entered takes one level of the shared depth counter, so the recursion of
 * readValue and skipValue stays bounded. Errors carry the offset of the failing head, or the
 * input's end.
 */
#include "cbor/Reader.h"

#include <bit>
#include <cmath>
#include <limits>

#include "ffi/Boundary.h"

namespace mirelle::cbor {
namespace {

double halfToDouble(std::uint16_t half) {
    // Half precision has a sign bit, five exponent bits and ten mantissa bits. Exponent 0 is
    // subnormal, 31 is infinity or NaN, otherwise the hidden bit is added: 0x3C00 has exponent 15
    // and mantissa 0, so 1024 * 2^(15-25) = 1.0. The sign goes on last, so 0x8000 gives -0.0.
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    double value;
    if (exponent == 0)
        value = std::ldexp(mantissa, -24);
    else if (exponent != 31)
        value = std::ldexp(mantissa + 1024, exponent - 25);
    else
        value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    return (half & 0x8000) ? -value : value;
}

double floatValue(const Head& head) {
    // Info 25, 26 and 27 carry 2, 4 and 8 bytes of float bits, already assembled into the argument
    // by peekHead; the default is the 8-byte case.
    switch (head.info) {
    case 25:
        return halfToDouble(static_cast<std::uint16_t>(head.argument));
    case 26:
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(head.argument)));
    default:
        return std::bit_cast<double>(head.argument);
    }
}

} // namespace

std::string_view describeKind(const Head& head) noexcept {
    switch (head.major) {
    case MajorType::Unsigned:
        return "unsigned integer";
    case MajorType::Negative:
        return "negative integer";
    case MajorType::Bytes:
        return "byte string";
    case MajorType::Text:
        return "text string";
    case MajorType::Array:
        return "array";
    case MajorType::Map:
        return "map";
    case MajorType::Tag:
        return "tagged value";
    case MajorType::Simple:
        switch (head.info) {
        case 20:
        case 21:
            return "boolean";
        case 22:
            return "null";
        case 23:
            return "undefined";
        case 25:
        case 26:
        case 27:
            return "float";
        case 31:
            return "break";
        default:
            return "simple value";
        }
    }
    return "value";
}

std::expected<Head, Error> Reader::peekHead() const {
    if (pos_ >= input_.size())
        return std::unexpected(eofValue());
    // The top three bits give the major type, the low five the additional info: 0x19 is major 0,
    // info 25.
    const std::uint8_t initial = input_[pos_];
    Head head{static_cast<MajorType>(initial >> 5), static_cast<std::uint8_t>(initial & 0x1F), 0, false, pos_};
    const auto unassigned = [&] { return std::unexpected(Error(Error::Code::UnassignedCode, pos_)); };

    if (head.info < 24) {
        head.argument = head.info;
    } else if (head.info <= 27) {
        // Info 24 to 27 means 1, 2, 4 or 8 big-endian argument bytes follow: 0x19 0x01 0x00 gives
        // width 2 and argument 256. pos_ is below the size here, so the subtraction cannot wrap.
        const std::size_t width = std::size_t{1} << (head.info - 24);
        if (input_.size() - pos_ - 1 < width)
            return std::unexpected(eofValue());
        for (std::size_t i = 0; i < width; ++i)
            head.argument = (head.argument << 8) | input_[pos_ + 1 + i];
    } else if (head.info <= 30) {
        return unassigned();
    } else { // 31
        // Info 31 is indefinite length for strings and containers and the break for simple;
        // integers and tags have no such form.
        switch (head.major) {
        case MajorType::Bytes:
        case MajorType::Text:
        case MajorType::Array:
        case MajorType::Map:
            head.indefinite = true;
            break;
        case MajorType::Simple:
            break; // the break
        default:
            return unassigned();
        }
    }

    if (head.major == MajorType::Simple) {
        // false, true, null, undefined, the three float widths and the break; every other simple value is refused.
        const bool known =
            (head.info >= 20 && head.info <= 23) || (head.info >= 25 && head.info <= 27) || head.info == 31;
        // Info 24, a one-byte simple value, passes the width read above and is refused here.
        if (!known)
            return unassigned();
    }
    return head;
}

std::expected<Head, Error> Reader::readHead() {
    auto head = peekHead();
    if (!head)
        return head;
    std::size_t size = 1;
    // The head's size is the initial byte plus its argument bytes; a failed peek leaves pos_
    // unmoved.
    if (head->info >= 24 && head->info <= 27)
        size += std::size_t{1} << (head->info - 24);
    pos_ += size;
    return head;
}

std::expected<Head, Error> Reader::readValueHead() {
    auto head = peekHead();
    // A break where a value must start is an error at the break's own offset; a failed peek falls
    // through and readHead returns the same error.
    if (head && head->isBreak())
        return std::unexpected(Error(Error::Code::UnexpectedCode, head->offset));
    return readHead();
}

std::expected<std::size_t, Error> Reader::takeLength(const Head& head) {
    // Lengths above PTRDIFF_MAX are refused before the cast; otherwise the whole string must
    // remain, so a head claiming 10 bytes with 4 left is an end-of-value error.
    if (head.argument > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return std::unexpected(Error(Error::Code::LengthOutOfRange, head.offset));
    const auto length = static_cast<std::size_t>(head.argument);
    if (input_.size() - pos_ < length)
        return std::unexpected(eofValue());
    return length;
}

template <class Bytes> std::expected<Bytes, Error> Reader::readStringContent(const Head& head) {
    Bytes out;
    const auto append = [&](const Head& h) -> std::expected<void, Error> {
        auto length = takeLength(h);
        if (!length)
            return std::unexpected(length.error());
        const auto chunk = input_.subspan(pos_, *length);
        // Each chunk is checked on its own, so a character whose bytes are split across chunks is
        // refused even when the joined text would be valid.
        if (h.major == MajorType::Text &&
            !ffi::isValidUtf8(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size())))
            return std::unexpected(Error(Error::Code::InvalidUtf8, h.offset));
        out.insert(out.end(), chunk.begin(), chunk.end());
        pos_ += *length;
        return {};
    };

    if (!head.indefinite) {
        if (auto ok = append(head); !ok)
            return std::unexpected(ok.error());
        return out;
    }
    // Chunks: definite strings of the same major type, up to the break.
    for (;;) {
        // readHead rather than readValueHead, so the closing break is accepted here.
        auto chunk = readHead();
        if (!chunk)
            return std::unexpected(chunk.error());
        if (chunk->isBreak())
            return out;
        // A text chunk inside a byte string, or a nested indefinite string, is an unexpected code
        // at the chunk's offset.
        if (chunk->major != head.major || chunk->indefinite)
            return std::unexpected(Error(Error::Code::UnexpectedCode, chunk->offset));
        if (auto ok = append(*chunk); !ok)
            return std::unexpected(ok.error());
    }
}

std::expected<std::vector<std::uint8_t>, Error> Reader::readByteContent(const Head& head) {
    return readStringContent<std::vector<std::uint8_t>>(head);
}

std::expected<std::string, Error> Reader::readTextContent(const Head& head) {
    return readStringContent<std::string>(head);
}

std::expected<void, Error> Reader::enter(std::size_t offset) {
    // depth_ starts at 0, so 127 levels can be entered and the 128th fails.
    if (depth_ + 1 >= kNestingBudget)
        return std::unexpected(Error(Error::Code::RecursionLimitExceeded, offset));
    ++depth_;
    return {};
}

std::expected<Value, Error> Reader::readValue() {
    auto head = readValueHead();
    if (!head)
        return std::unexpected(head.error());

    switch (head->major) {
    case MajorType::Unsigned:
        return Value::unsignedInteger(head->argument);
    case MajorType::Negative:
        return Value::negativeInteger(head->argument);
    case MajorType::Bytes: {
        auto bytes = readByteContent(*head);
        if (!bytes)
            return std::unexpected(bytes.error());
        return Value::bytes(std::move(*bytes));
    }
    case MajorType::Text: {
        auto text = readTextContent(*head);
        if (!text)
            return std::unexpected(text.error());
        return Value::text(std::move(*text));
    }
    case MajorType::Array: {
        // Elements are pushed as they are read and the head's count reserves nothing, so a huge
        // count with few bytes behind it ends in an EOF error.
        Value::Array items;
        auto read = readElements(*head, [&]() -> std::expected<void, Error> {
            auto item = readValue();
            if (!item)
                return std::unexpected(item.error());
            items.push_back(std::move(*item));
            return {};
        });
        if (!read)
            return std::unexpected(read.error());
        return Value::array(std::move(items));
    }
    case MajorType::Map: {
        std::vector<MapEntry> entries;
        auto read = readElements(*head, [&]() -> std::expected<void, Error> {
            auto key = readValue();
            if (!key)
                return std::unexpected(key.error());
            auto value = readValue();
            if (!value)
                return std::unexpected(value.error());
            entries.push_back(MapEntry{std::move(*key), std::move(*value)});
            return {};
        });
        if (!read)
            return std::unexpected(read.error());
        return Value::map(Map::fromEntries(std::move(entries)));
    }
    case MajorType::Tag: {
        // A tag takes a level like a container, so a long chain of tags is bounded too.
        if (auto ok = enter(head->offset); !ok)
            return std::unexpected(ok.error());
        auto inner = readValue();
        if (!inner)
            return std::unexpected(inner.error());
        leave();
        return Value::tagged(head->argument, std::move(*inner));
    }
    case MajorType::Simple:
        switch (head->info) {
        case 20:
            return Value::boolean(false);
        case 21:
            return Value::boolean(true);
        case 22:
        case 23: // undefined reads as null
            return Value::null();
        default:
            // Only the three float widths reach here: the break was refused by readValueHead and
            // other simple values by peekHead.
            return Value::floating(floatValue(*head));
        }
    }
    return std::unexpected(Error(Error::Code::UnassignedCode, head->offset));
}

std::expected<void, Error> Reader::skipValue() {
    auto head = readValueHead();
    if (!head)
        return std::unexpected(head.error());

    switch (head->major) {
    case MajorType::Bytes:
    case MajorType::Text: {
        // Text is read and dropped so its UTF-8 is checked, indefinite byte strings are read to
        // check their chunks, and a definite byte string is only bounds-checked and stepped over.
        if (head->major == MajorType::Text) {
            // UTF-8 is checked as when reading.
            auto text = readTextContent(*head);
            if (!text)
                return std::unexpected(text.error());
            return {};
        }
        if (head->indefinite) {
            auto bytes = readByteContent(*head);
            if (!bytes)
                return std::unexpected(bytes.error());
            return {};
        }
        auto length = takeLength(*head);
        if (!length)
            return std::unexpected(length.error());
        pos_ += *length;
        return {};
    }
    case MajorType::Array:
    case MajorType::Map:
        return readElements(*head, [&]() -> std::expected<void, Error> {
            // For a map each step skips a key and then its value.
            if (head->major == MajorType::Map)
                if (auto ok = skipValue(); !ok)
                    return ok;
            return skipValue();
        });
    case MajorType::Tag: {
        if (auto ok = enter(head->offset); !ok)
            return ok;
        if (auto ok = skipValue(); !ok)
            return ok;
        leave();
        return {};
    }
    // Integers and simple values end with their head.
    default:
        return {};
    }
}

std::expected<void, Error> Reader::expectEnd() const {
    if (pos_ < input_.size())
        return std::unexpected(Error(Error::Code::TrailingData, pos_));
    return {};
}

std::expected<bool, Error> ContainerWalk::next(Reader& reader) {
    // Once the end is seen, further calls return false without touching the reader.
    if (done_)
        return false;
    const auto eof = [&] {
        return std::unexpected(
            Error(isMap_ ? Error::Code::EofWhileParsingMap : Error::Code::EofWhileParsingArray, reader.input().size()));
    };
    if (!indefinite_) {
        if (remaining_ == 0) {
            done_ = true;
            return false;
        }
        // Checking before each element makes truncation report array or map EOF: 0x82 0xF5 holds
        // one of two elements, so the second call fails.
        if (reader.atEnd())
            return eof();
        --remaining_;
        ++count_;
        return true;
    }
    if (reader.atEnd())
        return eof();
    // 0xFF is the break's byte; readHead's result can be dropped because that byte always peeks as
    // a valid head.
    if (reader.input()[reader.offset()] == 0xFF) {
        (void)reader.readHead();
        done_ = true;
        return false;
    }
    ++count_;
    return true;
}

} // namespace mirelle::cbor
