/*
 * Tests the CBOR reader and writer from bytes to values and back. readOne reads one generic value
 * and insists that nothing follows it. Table-driven cases check error messages, offsets and
 * categories for malformed input, the nesting limit for both reading and skipping, and the
 * decoding of integers, floats, strings, tags and maps. Re-encoding is checked to produce the
 * shortest heads, definite lengths and canonical key order. The helpers hex, toHex, repeat and
 * concat build and print the byte inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cbor/Reader.h"
#include "cbor/Writer.h"
#include "tests/mirelle/TestBytes.h"

using namespace mirelle::cbor;
using namespace mirelle::test;

namespace {

// Reads exactly one generic value from the whole input.
std::expected<Value, Error> readOne(const std::vector<std::uint8_t>& bytes) {
    Reader reader(bytes);
    auto value = reader.readValue();
    if (!value)
        return value;
    // Without this check a valid first item followed by junk would pass; "00 00" shows it, failing
    // with trailing data at offset 1.
    if (auto end = reader.expectEnd(); !end)
        return std::unexpected(end.error());
    return value;
}

// For EOF the offset is where the input ran out, and for other errors it is the start of the item
// at fault. An offset of 0 adds no suffix, as in the bare "unassigned type" for "1c".
TEST(CborReader, MessagesAndOffsetsOfMalformedInput) {
    struct Case {
        std::vector<std::uint8_t> input;
        const char* message;
        Error::Category category;
    };
    using C = Error::Category;
    // The container is named only where its next key or element would start. "a1 01" ends before a
    // map value and says "a value", while "a2 0102" ends where the next key would start and says
    // "a map". "5a 00000010 01" declares 16 bytes and holds one, so it is EOF at the end of input
    // (1 + 4 + 1 = 6), while the huge lengths below are out of range.
    const Case cases[] = {
        {{}, "EOF while parsing a value", C::Eof},
        {hex("18"), "EOF while parsing a value at offset 1", C::Eof},
        {hex("1a 0000"), "EOF while parsing a value at offset 3", C::Eof},
        {hex("43 0102"), "EOF while parsing a value at offset 3", C::Eof},
        {hex("82 01"), "EOF while parsing an array at offset 2", C::Eof},
        {hex("9f 01"), "EOF while parsing an array at offset 2", C::Eof},
        {hex("a1 01"), "EOF while parsing a value at offset 2", C::Eof},
        {hex("bf"), "EOF while parsing a map at offset 1", C::Eof},
        {hex("a2 0102"), "EOF while parsing a map at offset 3", C::Eof},
        {hex("5f 4101"), "EOF while parsing a value at offset 3", C::Eof},
        {hex("00 00"), "trailing data at offset 1", C::Syntax},
        {hex("1c"), "unassigned type", C::Syntax},
        {hex("82 00 3e"), "unassigned type at offset 2", C::Syntax},
        {hex("1f"), "unassigned type", C::Syntax},
        {hex("3f"), "unassigned type", C::Syntax},
        {hex("df 00"), "unassigned type", C::Syntax},
        {hex("e0"), "unassigned type", C::Syntax},
        {hex("f3"), "unassigned type", C::Syntax},
        {hex("f8 20"), "unassigned type", C::Syntax},
        {hex("fc"), "unassigned type", C::Syntax},
        {hex("ff"), "unexpected code", C::Syntax},
        {hex("82 00 ff"), "unexpected code at offset 2", C::Syntax},
        {hex("a1 00 ff"), "unexpected code at offset 2", C::Syntax},
        {hex("5f 61 00 ff"), "unexpected code at offset 1", C::Syntax}, // text chunk in a byte string
        {hex("7f 7f ff ff"), "unexpected code at offset 1", C::Syntax}, // nested indefinite chunk
        {hex("62 c328"), "invalid UTF-8", C::Syntax},
        {hex("82 00 62 eda080"), "invalid UTF-8 at offset 2", C::Syntax},   // a surrogate
        {hex("7f 61 c3 61 a9 ff"), "invalid UTF-8 at offset 1", C::Syntax}, // each chunk must be whole
        {hex("5b ffffffffffffffff"), "length out of range", C::Syntax},
        {hex("81 5b 8000000000000000"), "length out of range at offset 1", C::Syntax},
        {hex("5a 00000010 01"), "EOF while parsing a value at offset 6", C::Eof},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toHex(c.input));
        const auto value = readOne(c.input);
        // ASSERT ends the whole test on a case that unexpectedly reads, since error() must not be
        // called on a value.
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().message(), c.message);
        EXPECT_EQ(value.error().category(), c.category);
    }
}

// Each opener holds exactly one item, so n openers followed by 0x00 nest n levels deep: 127 levels
// read and 128 do not.
TEST(CborReader, NestingBudgetAllows127Levels) {
    // Arrays, maps and tags each take a level.
    for (const std::uint8_t opener : {std::uint8_t{0x81}, std::uint8_t{0xA1}, std::uint8_t{0xC1}}) {
        SCOPED_TRACE(static_cast<int>(opener));
        std::vector<std::uint8_t> ok, tooDeep;
        for (int i = 0; i < 127; ++i) {
            ok.push_back(opener);
            // A one-pair map needs its key before the nested value, so map levels take two bytes
            // each.
            if (opener == 0xA1)
                ok.push_back(0x00); // the key of each map
        }
        ok.push_back(0x00);
        EXPECT_TRUE(readOne(ok).has_value());

        for (int i = 0; i < 128; ++i) {
            tooDeep.push_back(opener);
            if (opener == 0xA1)
                tooDeep.push_back(0x00);
        }
        tooDeep.push_back(0x00);
        const auto deep = readOne(tooDeep);
        ASSERT_FALSE(deep.has_value());
        // The failure is reported at the 128th opener. That is index 127 for arrays and tags, and
        // 127 × 2 = 254 for maps.
        const std::size_t at = opener == 0xA1 ? 254 : 127;
        EXPECT_EQ(deep.error().message(), "recursion limit exceeded at offset " + std::to_string(at));
        EXPECT_TRUE(deep.error().isSyntax());

        // Skipping spends the same budget.
        Reader skipper(tooDeep);
        // skipValue walks the same nesting without building values and still stops at the same
        // limit.
        EXPECT_EQ(skipper.skipValue().error().code(), Error::Code::RecursionLimitExceeded);
    }
    // Deep input far beyond the budget fails cleanly instead of exhausting the stack.
    EXPECT_EQ(readOne(repeat(0x81, 1'000'000)).error().code(), Error::Code::RecursionLimitExceeded);
}

TEST(CborReader, ReadsTheFullIntegerRange) {
    struct Case {
        const char* hex;
        Value::Integer value;
    };
    // Value::Integer is wider than 64 bits, so the negative range reaches -2^64:
    // "3bffffffffffffffff" is -1 - (2^64 - 1).
    const Value::Integer two64 = Value::Integer{1} << 64;
    const Case cases[] = {
        {"00", 0},
        {"17", 23},
        {"1818", 24},
        {"18ff", 255},
        {"190100", 256},
        {"1a00010000", 65536},
        {"1b0000000100000000", Value::Integer{1} << 32},
        {"1bffffffffffffffff", two64 - 1},
        {"20", -1},
        {"3863", -100},
        {"3b7fffffffffffffff", -(Value::Integer{1} << 63)},
        {"3bffffffffffffffff", -two64},
        {"1800", 0}, // longer heads than needed are read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto value = readOne(hex(c.hex));
        ASSERT_TRUE(value.has_value()) << value.error().message();
        ASSERT_EQ(value->type(), Value::Type::Integer);
        EXPECT_TRUE(*value->asInteger() == c.value);
    }
    // These factories take the head's 64-bit argument as written, so negativeInteger(UINT64_MAX)
    // stands for -2^64; both encode with an eight-byte head.
    EXPECT_EQ(toHex(Value::unsignedInteger(UINT64_MAX).encode()), "1bffffffffffffffff");
    EXPECT_EQ(toHex(Value::negativeInteger(UINT64_MAX).encode()), "3bffffffffffffffff");
    // Re-encoding picks the shortest head, so the padded "1800" comes back as "00".
    EXPECT_EQ(toHex(readOne(hex("1800"))->encode()), "00");
    // asInt64 is empty outside the int64 range. 2^63 is one past INT64_MAX, while -2^63 is exactly
    // INT64_MIN and fits.
    EXPECT_FALSE(readOne(hex("1b8000000000000000"))->asInt64().has_value());
    EXPECT_EQ(*readOne(hex("3b7fffffffffffffff"))->asInt64(), INT64_MIN);
}

TEST(CborReader, ReadsEveryKindOfItem) {
    // An eight-item array holds false, true, null and undefined, then a byte string and a text
    // string each split into two chunks. A tag 2 over one byte and a half-precision float complete
    // it.
    const auto value = readOne(hex("88 f4 f5 f6 f7 5f 41 01 42 0203 ff 7f 61 61 62 c3a9 ff c2 41 05 f9 3e00"));
    ASSERT_TRUE(value.has_value()) << value.error().message();
    const auto& items = *value->asArray();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].asBool(), false);
    EXPECT_EQ(items[1].asBool(), true);
    EXPECT_TRUE(items[2].isNull());
    EXPECT_TRUE(items[3].isNull()); // undefined reads as null
    EXPECT_EQ(*items[4].asBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(*items[5].asText(), "a\xC3\xA9");
    EXPECT_EQ(items[6].tag(), 2u);
    EXPECT_EQ(*items[6].taggedValue()->asBytes(), std::vector<std::uint8_t>{5});
    EXPECT_EQ(items[7].asFloat(), 1.5);
}

// Each input reads as a double, and encode picks the narrowest width that keeps the value exactly.
// 1.0 fits half precision whatever width it came in. 100000.0 exceeds the half-precision maximum
// 65504, so it needs single, and 1.1 needs double.
TEST(CborReader, FloatsOfEveryWidthAndTheirShortestForm) {
    struct Case {
        const char* in;
        double value;
        const char* out;
    };
    const Case cases[] = {
        {"f93c00", 1.0, "f93c00"},
        {"fa3f800000", 1.0, "f93c00"},
        {"fb3ff0000000000000", 1.0, "f93c00"},
        {"f90001", 5.960464477539063e-8, "f90001"},
        {"f97bff", 65504.0, "f97bff"},
        {"fa47c35000", 100000.0, "fa47c35000"},
        {"fb3ff199999999999a", 1.1, "fb3ff199999999999a"},
        {"f9c400", -4.0, "f9c400"},
        {"f98000", -0.0, "f98000"},
        {"fa7f800000", INFINITY, "f97c00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto value = readOne(hex(c.in));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value->asFloat(), c.value);
        EXPECT_EQ(toHex(value->encode()), c.out);
    }
    // A NaN with a payload comes back as the plain half-precision NaN f97e00, so the payload is
    // not kept.
    const auto nan = readOne(hex("fb7ff8000000000001"));
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan->asFloat()));
    EXPECT_EQ(toHex(nan->encode()), "f97e00");
}

TEST(CborValue, MapsKeepCanonicalKeyOrderAndOneEntryPerKey) {
    // Written in a scrambled order, with "a" twice: the last one read wins.
    const auto value = readOne(hex("a7 6162 01 6161 02 0a 03 20 04 626161 05 4100 06 6161 07"));
    ASSERT_TRUE(value.has_value()) << value.error().message();
    // Unsigned first, then negative, then byte strings, then text by length and then bytes.
    EXPECT_EQ(toHex(value->encode()), "a60a03200441000661610761620162616105");
    // Seven pairs were read but the head a6 counts six entries. Lookups go by value, so find(-1)
    // reaches the key written as 0x20.
    EXPECT_EQ(value->asMap()->find("a")->asInteger(), Value::Integer{7});
    EXPECT_EQ(value->asMap()->find(-1)->asInteger(), Value::Integer{4});
    EXPECT_EQ(value->asMap()->find("zz"), nullptr);

    // Entries inserted one by one end up in the same order.
    Map map;
    map.insert(Value::text("ecdaaKeyId"), Value::null());
    map.insert(Value::text("x5c"), Value::array({}));
    map.insert(Value::text("sig"), Value::bytes(std::vector<std::uint8_t>{1}));
    map.insert(Value::text("alg"), Value::integer(-7));
    map.insert(Value::text("sig"), Value::bytes(std::vector<std::uint8_t>{1, 2}));
    std::vector<std::string> keys;
    for (const MapEntry& entry : map)
        keys.push_back(*entry.key.asText());
    // alg, sig and x5c have three characters and sort among themselves, while the longer
    // ecdaaKeyId goes last. The second "sig" insert replaces the first rather than adding an
    // entry, as the size check shows.
    EXPECT_EQ(keys, (std::vector<std::string>{"alg", "sig", "x5c", "ecdaaKeyId"}));
    EXPECT_EQ(map.find("sig")->asBytes()->size(), 2u);
}

TEST(CborValue, IndefiniteInputIsWrittenBackWithDefiniteLengths) {
    // The indefinite map, array and chunked byte string all become definite heads. The chunks 01
    // and 02 merge into one byte string, 420102.
    const auto value = readOne(hex("bf 61 61 9f 01 02 ff 61 62 5f 41 01 41 02 ff ff"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(toHex(value->encode()), "a261618201026162420102");
    // Reading what was written gives the same value.
    EXPECT_EQ(*readOne(value->encode()), *value);
}

TEST(CborWriter, ShortestHeadsAtEveryBoundary) {
    struct Case {
        std::uint64_t n;
        const char* hex;
    };
    // Each pair marks where the head grows: 23 still fits in the initial byte, while 24 needs one
    // extra byte, 256 two, 65536 four and 2^32 eight.
    const Case cases[] = {{0, "00"},
                          {23, "17"},
                          {24, "1818"},
                          {255, "18ff"},
                          {256, "190100"},
                          {65535, "19ffff"},
                          {65536, "1a00010000"},
                          {4294967295, "1affffffff"},
                          {4294967296, "1b0000000100000000"}};
    for (const Case& c : cases) {
        Writer writer;
        writer.writeUnsigned(c.n);
        EXPECT_EQ(toHex(writer.data()), c.hex);
    }
    Writer writer;
    // Negative values encode -1 - n: -7 becomes 26 (argument 6) and -257 becomes 390100 (argument
    // 256).
    writer.writeInt(-7);
    writer.writeInt(-257);
    writer.writeInt(INT64_MIN);
    writer.writeText("fmt");
    writer.writeBytes(std::vector<std::uint8_t>(24, 0xAA));
    // Header calls emit only the head, so data() returns the bytes even though the 32 array items
    // and two map entries never follow.
    writer.writeArrayHeader(32);
    writer.writeMapHeader(2);
    writer.writeTag(24);
    writer.writeBool(true);
    writer.writeNull();
    EXPECT_EQ(toHex(writer.data()), toHex(concat({hex("26 390100 3b7fffffffffffffff 63666d74 5818"), repeat(0xAA, 24),
                                                  hex("9820 a2 d818 f5 f6")})));
}

} // namespace
