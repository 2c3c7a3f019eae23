/*
 * Implements the non-template steps of the record reader and the readers for single field values,
 * all on top of Reader's head-level calls. openRecord, readFieldKey, missingElements and
 * checkRequired are the steps that readRecord in the header strings together: open and enter the
 * container, map each key to a field index or to a skip, then report missing elements or missing
 * fields. Each field reader reads one head and branches on its major type. A wrong type becomes an
 * invalid-type error and out-of-range content becomes an invalid-value error, both carrying the
 * head's offset. readUnitVariant accepts a bare identifier or a one-entry wrapper, entering the
 * wrapper itself and leaving it on the success path.
 */
#include "cbor/Record.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "ffi/Boundary.h"

namespace mirelle::cbor {
namespace {

// Expected-what texts passed to readIdentifier, so that field-key and variant errors name what was
// wanted.
constexpr std::string_view kFieldIdentifier = "field identifier";
constexpr std::string_view kVariantIdentifier = "variant identifier";

// Views the bytes as characters without copying, so the view lives only as long as the span's
// storage.
std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Names in error texts come from the input; bytes that are not UTF-8 are shown as U+FFFD.
std::string lossyText(std::string_view bytes) {
    // Text that is already UTF-8 is returned unchanged, so the byte-by-byte scan below runs only
    // for bad input.
    if (ffi::isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // At each position the loop tries the shortest prefix of one to four bytes that is valid
    // UTF-8.
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len = 1;
        while (len <= 4 && i + len <= bytes.size() && !ffi::isValidUtf8(bytes.substr(i, len)))
            ++len;
        // When a valid sequence was found it is copied whole. Otherwise only one byte is replaced
        // with U+FFFD and the scan resumes at the next byte, so a lone byte that starts no valid
        // sequence between 'a' and 'b' gives 'a', U+FFFD, 'b'.
        if (len <= 4 && i + len <= bytes.size()) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Reads an identifier item (a name or an index) for a field or a variant: the text of a name, or the index.
struct Identifier {
    // Set for a text or byte-string key. It stays empty for an unsigned-integer key, whose value
    // is then in index.
    std::optional<std::string> name;
    std::uint64_t index = 0;
};

// Consumes the whole identifier item, content included, so the reader is left at the next item.
// Any major type other than unsigned, text or bytes is an invalid-type error naming expecting.
// Byte-string names are copied as raw bytes and are not checked as UTF-8.
std::expected<Identifier, Error> readIdentifier(Reader& reader, std::string_view expecting) {
    auto head = reader.readValueHead();
    if (!head)
        return std::unexpected(head.error());
    switch (head->major) {
    case MajorType::Unsigned:
        return Identifier{std::nullopt, head->argument};
    case MajorType::Text: {
        auto text = reader.readTextContent(*head);
        if (!text)
            return std::unexpected(text.error());
        return Identifier{std::move(*text), 0};
    }
    case MajorType::Bytes: {
        auto bytes = reader.readByteContent(*head);
        if (!bytes)
            return std::unexpected(bytes.error());
        return Identifier{std::string(asText(*bytes)), 0};
    }
    default:
        return std::unexpected(Error::invalidType(describeKind(*head), expecting, head->offset));
    }
}

// Gives the expected text 'struct <name>' that is used when a record opens with the wrong type.
std::string expectingStruct(const RecordShape& shape) {
    return fmt::format("struct {}", shape.name);
}

// Appends one byte per array element to out, which only needs push_back. Reader::readElements
// drives the walk, and the lambda reads exactly one element each time it is invoked.
template <class Bytes> std::expected<void, Error> readByteElements(Reader& reader, const Head& head, Bytes& out) {
    return reader.readElements(head, [&]() -> std::expected<void, Error> {
        auto element = reader.readValueHead();
        if (!element)
            return std::unexpected(element.error());
        if (element->major == MajorType::Unsigned) {
            // Unsigned values above 255 have the right type but are out of range, so they are an
            // invalid value: 256 fails here, while 255 becomes one byte.
            if (element->argument > 0xFF)
                return std::unexpected(
                    Error::invalidValue(describeKind(*element), "an 8-bit unsigned integer", element->offset));
            out.push_back(static_cast<std::uint8_t>(element->argument));
            return {};
        }
        // Negative integers are likewise a wrong value rather than a wrong type; any non-integer
        // item is an invalid type.
        if (element->major == MajorType::Negative)
            return std::unexpected(
                Error::invalidValue(describeKind(*element), "an 8-bit unsigned integer", element->offset));
        return std::unexpected(
            Error::invalidType(describeKind(*element), "an 8-bit unsigned integer", element->offset));
    });
}

} // namespace

namespace detail {

// Only the head is read. Entering takes one nesting level at the head's offset, and the caller
// must call leave once the container has been walked.
std::expected<Head, Error> openRecord(Reader& reader, const RecordShape& shape) {
    auto head = reader.readValueHead();
    if (!head)
        return head;
    if (head->major != MajorType::Map && head->major != MajorType::Array)
        return std::unexpected(Error::invalidType(describeKind(*head), expectingStruct(shape), head->offset));
    // Fails when the reader's nesting budget is spent, before any field is read.
    if (auto ok = reader.enter(head->offset); !ok)
        return std::unexpected(ok.error());
    return head;
}

// A positional key is kept only when it is below the field count: 5 for a 3-field shape yields
// nothing, so the caller skips its value. A name is compared byte for byte against each field in
// declared order, and the first match wins.
std::expected<std::optional<std::size_t>, Error> readFieldKey(Reader& reader, const RecordShape& shape) {
    auto id = readIdentifier(reader, kFieldIdentifier);
    if (!id)
        return std::unexpected(id.error());
    if (!id->name) {
        if (id->index < shape.fields.size())
            return static_cast<std::size_t>(id->index);
        return std::optional<std::size_t>();
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (shape.fields[i].name == *id->name)
            return i;
    return std::optional<std::size_t>();
}

// The expected text carries the full field count even when trailing defaulted fields may be left
// out, for example 'struct X with 4 elements' when only 2 elements were found.
Error missingElements(const RecordShape& shape, std::size_t found, std::size_t offset) {
    return Error::invalidLength(found, fmt::format("struct {} with {} elements", shape.name, shape.fields.size()),
                                offset);
}

// Scans the fields in declared order and reports only the first required field whose bit is unset;
// optional and defaulted fields are never checked. On success the set passes through unchanged for
// the caller's defaults.
std::expected<FieldSet, Error> checkRequired(const RecordShape& shape, FieldSet seen, std::size_t offset) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (shape.fields[i].presence == Presence::Required && !(seen & (FieldSet{1} << i)))
            return std::unexpected(Error::missingField(shape.fields[i].name, offset));
    return seen;
}

} // namespace detail

// Maps CBOR's two integer major types onto int64. Unsigned arguments up to INT64_MAX are taken as
// they are, and a negative item with argument n stands for -1 - n.
std::expected<std::int64_t, Error> readInt64(Reader& reader) {
    constexpr std::string_view expecting = "a signed 64-bit integer";
    auto head = reader.readValueHead();
    if (!head)
        return std::unexpected(head.error());
    if (head->major == MajorType::Unsigned) {
        // Unsigned values of 2^63 and above do not fit int64, so they are an invalid value rather
        // than an invalid type.
        if (head->argument > static_cast<std::uint64_t>(INT64_MAX))
            return std::unexpected(Error::invalidValue(describeKind(*head), expecting, head->offset));
        return static_cast<std::int64_t>(head->argument);
    }
    if (head->major == MajorType::Negative) {
        // The same limit on n keeps -1 - n at or above INT64_MIN: n = 9223372036854775807 gives
        // -9223372036854775808 without overflow, and n = 0 gives -1.
        if (head->argument > static_cast<std::uint64_t>(INT64_MAX))
            return std::unexpected(Error::invalidValue(describeKind(*head), expecting, head->offset));
        return -1 - static_cast<std::int64_t>(head->argument);
    }
    return std::unexpected(Error::invalidType(describeKind(*head), expecting, head->offset));
}

// Three encodings are accepted. A text string is taken as its UTF-8 bytes without conversion, and
// an array goes through readByteElements.
std::expected<std::vector<std::uint8_t>, Error> readByteBuffer(Reader& reader) {
    auto head = reader.readValueHead();
    if (!head)
        return std::unexpected(head.error());
    switch (head->major) {
    case MajorType::Bytes:
        return reader.readByteContent(*head);
    case MajorType::Text: {
        auto text = reader.readTextContent(*head);
        if (!text)
            return std::unexpected(text.error());
        return std::vector<std::uint8_t>(text->begin(), text->end());
    }
    case MajorType::Array: {
        std::vector<std::uint8_t> out;
        if (auto ok = readByteElements(reader, *head, out); !ok)
            return std::unexpected(ok.error());
        return out;
    }
    default:
        return std::unexpected(Error::invalidType(describeKind(*head), "a byte array", head->offset));
    }
}

// Unlike readByteBuffer, only the array form is accepted, and the bytes go straight into a
// SecureBytes without an intermediate vector.
std::expected<SecureBytes, Error> readByteSequence(Reader& reader) {
    auto head = reader.readValueHead();
    if (!head)
        return std::unexpected(head.error());
    if (head->major != MajorType::Array)
        return std::unexpected(Error::invalidType(describeKind(*head), "a sequence", head->offset));
    SecureBytes out;
    if (auto ok = readByteElements(reader, *head, out); !ok)
        return std::unexpected(ok.error());
    return out;
}

std::expected<std::string, Error> readString(Reader& reader) {
    constexpr std::string_view expecting = "a string";
    auto head = reader.readValueHead();
    if (!head)
        return std::unexpected(head.error());
    if (head->major == MajorType::Text)
        return reader.readTextContent(*head);
    if (head->major == MajorType::Bytes) {
        auto bytes = reader.readByteContent(*head);
        if (!bytes)
            return std::unexpected(bytes.error());
        const std::string_view text = asText(*bytes);
        // Byte strings must pass the UTF-8 check or the read fails as an invalid value; text
        // strings are left to readTextContent.
        if (!ffi::isValidUtf8(text))
            return std::unexpected(Error::invalidValue(describeKind(*head), expecting, head->offset));
        return std::string(text);
    }
    return std::unexpected(Error::invalidType(describeKind(*head), expecting, head->offset));
}

std::expected<std::optional<Value>, Error> readOptionalValue(Reader& reader) {
    // Peeks first so that a null can be recognised without consuming anything; any other item is
    // then read whole by readValue from its head.
    auto head = reader.peekHead();
    if (!head)
        return std::unexpected(head.error());
    // The null head is consumed and its result discarded, because peekHead has already succeeded
    // on the same head. It maps to an empty optional.
    if (head->isNull()) {
        (void)reader.readHead();
        return std::optional<Value>();
    }
    auto value = reader.readValue();
    if (!value)
        return std::unexpected(value.error());
    return std::optional<Value>(std::move(*value));
}

std::expected<std::size_t, Error> readUnitVariant(Reader& reader, const EnumShape& shape) {
    // Looks the name up in accepted, so an alias resolves through acceptedIndex to its variant. An
    // unknown name is reported through lossyText because it comes straight from the input.
    const auto byName = [&](const std::string& name, std::size_t offset) -> std::expected<std::size_t, Error> {
        for (std::size_t i = 0; i < shape.accepted.size(); ++i)
            if (shape.accepted[i] == name)
                return shape.acceptedIndex[i];
        return std::unexpected(Error::unknownVariant(lossyText(name), shape.accepted, offset));
    };
    const auto byIdentifier = [&](const Identifier& id, std::size_t offset) -> std::expected<std::size_t, Error> {
        if (id.name)
            return byName(*id.name, offset);
        // An index selects a variant directly and must be below the variant count, so index 3 with
        // 3 variants fails as an invalid value.
        if (id.index < shape.variants.size())
            return static_cast<std::size_t>(id.index);
        return std::unexpected(Error::invalidValue(
            "unsigned integer", fmt::format("variant index 0 <= i < {}", shape.variants.size()), offset));
    };
    // The variant's content in the array and map forms: nothing, written as null or undefined.
    const auto readUnit = [&]() -> std::expected<void, Error> {
        // Consumes one item and requires it to be null; any other item fails with 'unit variant'
        // as the expectation.
        auto head = reader.readValueHead();
        if (!head)
            return std::unexpected(head.error());
        if (!head->isNull())
            return std::unexpected(Error::invalidType(describeKind(*head), "unit variant", head->offset));
        return {};
    };

    // Only peeks, so that the identifier forms can then be read in full by readIdentifier from the
    // same position.
    auto head = reader.peekHead();
    if (!head)
        return std::unexpected(head.error());
    switch (head->major) {
    case MajorType::Unsigned:
    case MajorType::Text:
    case MajorType::Bytes: {
        auto id = readIdentifier(reader, kVariantIdentifier);
        if (!id)
            return std::unexpected(id.error());
        return byIdentifier(*id, head->offset);
    }
    case MajorType::Array:
    case MajorType::Map: {
        (void)reader.readHead();
        const bool isMap = head->major == MajorType::Map;
        // [name, null] or {name: null}; any other count is not an enumeration form.
        if (!head->indefinite && head->argument != (isMap ? 1u : 2u))
            return std::unexpected(Error::invalidType(describeKind(*head), kVariantIdentifier, head->offset));
        // From here one nesting level is held; leave is called only on the success path at the
        // end.
        if (auto ok = reader.enter(head->offset); !ok)
            return std::unexpected(ok.error());
        // For a map, one step of the walk covers a key and its value; for an array, one step
        // covers one element. An empty container fails at once.
        ContainerWalk walk(*head);
        auto more = walk.next(reader);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            return std::unexpected(Error::invalidType(describeKind(*head), kVariantIdentifier, head->offset));
        // Records the offset of the identifier itself, so that an unknown-name error points at the
        // name rather than at the container.
        const std::size_t idOffset = reader.offset();
        auto id = readIdentifier(reader, kVariantIdentifier);
        if (!id)
            return std::unexpected(id.error());
        auto index = byIdentifier(*id, idOffset);
        if (!index)
            return index;
        // The array form needs a second step to reach the null element. In the map form the null
        // is the value of the entry already begun.
        if (!isMap) {
            more = walk.next(reader);
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                return std::unexpected(Error::invalidType(describeKind(*head), kVariantIdentifier, head->offset));
        }
        if (auto ok = readUnit(); !ok)
            return std::unexpected(ok.error());
        // Only an indefinite container can still hold more entries after the length check. The
        // first extra entry is reported as trailing data at its offset, as in an indefinite ['A',
        // null, 1].
        const std::size_t extraAt = reader.offset();
        more = walk.next(reader);
        if (!more)
            return std::unexpected(more.error());
        if (*more)
            return std::unexpected(Error(Error::Code::TrailingData, extraAt));
        reader.leave();
        return index;
    }
    default: {
        // Reached only through a peeked head, so the item's head is consumed here and its offset
        // is used for the invalid-type error.
        auto other = reader.readValueHead();
        if (!other)
            return std::unexpected(other.error());
        return std::unexpected(Error::invalidType(describeKind(*other), kVariantIdentifier, other->offset));
    }
    }
}

} // namespace mirelle::cbor
