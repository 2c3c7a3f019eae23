/*
 * Tests the attestation statement records in both directions. to_value writes each record as a
 * CBOR map with a fixed key order. from_value reads named maps, maps with integer position keys,
 * and arrays back into the record. AttestationStatement::select picks the record by format name.
 * Inputs are spaced hex, parsed to a Value by the value helper before the record is read. Refusals
 * are compared by their exact message text, including the offset where reading stopped.
 */
#include <gtest/gtest.h>

#include "cbor/Reader.h"
#include "tests/mirelle/TestBytes.h"
#include "webauthn/AttestationStatement.h"

using namespace mirelle::webauthn;
using mirelle::cbor::Value;
using mirelle::test::hex;
using mirelle::test::toHex;

namespace {

// Parses one CBOR item from spaced hex. A parse failure is recorded as a non-fatal failure naming
// the input, and a default Value is returned so the test goes on and then fails at the record
// check.
Value value(std::string_view hexText) {
    const auto bytes = hex(hexText);
    mirelle::cbor::Reader reader(bytes);
    auto read = reader.readValue();
    EXPECT_TRUE(read.has_value()) << hexText;
    return read ? *read : Value();
}

// Collects a map's text keys in stored order. asMap and asText are dereferenced unchecked, so it
// is only given maps written by to_value whose keys are all text.
std::vector<std::string> keysOf(const Value& map) {
    std::vector<std::string> keys;
    for (const auto& entry : *map.asMap())
        keys.push_back(*entry.key.asText());
    return keys;
}

TEST(Statement, WrittenBytesAndKeyOrder) {
    // With both optionals absent only two entries are written, so the map header is a2 and neither
    // x5c nor ecdaaKeyId appears.
    EXPECT_EQ(toHex(Packed{-7, {1, 2}, std::nullopt, std::nullopt}.to_value().encode()),
              toHex(hex("a2 63616c67 26 63736967 42 0102")));
    // A present optional is written even when it holds null or an empty array, and keys follow the
    // record's fixed order.
    EXPECT_EQ(keysOf(Packed{-7, {1}, Value::array({}), Value::null()}.to_value()),
              (std::vector<std::string>{"alg", "sig", "x5c", "ecdaaKeyId"}));
    EXPECT_EQ(keysOf(FidoU2F{{1}, Value::array({})}.to_value()), (std::vector<std::string>{"sig", "x5c"}));
    EXPECT_EQ(keysOf(AndroidKey{-7, {1}, Value::array({})}.to_value()),
              (std::vector<std::string>{"alg", "sig", "x5c"}));
    EXPECT_EQ(keysOf(AndroidSafetynet{"1", {1}}.to_value()), (std::vector<std::string>{"ver", "response"}));
    // TPM writes ver third, after alg and sig, and pubArea before certInfo. The next check shows
    // that leaving out x5c keeps the rest of that order.
    EXPECT_EQ(keysOf(TPM{Value::text("2.0"), -7, {1}, Value::array({}), {2}, {3}}.to_value()),
              (std::vector<std::string>{"alg", "sig", "ver", "x5c", "pubArea", "certInfo"}));
    EXPECT_EQ(keysOf(TPM{Value::text("2.0"), -7, {1}, std::nullopt, {2}, {3}}.to_value()),
              (std::vector<std::string>{"alg", "sig", "ver", "pubArea", "certInfo"}));

    // The none statement is the empty map.
    EXPECT_EQ(toHex(AttestationStatement::to_cbor(AttestationStatement::None{})->encode()), "a0");
}

TEST(Statement, PackedReadingForms) {
    // The one record every reading form below must produce: alg -7, sig bytes 1 and 2, and no x5c
    // or ecdaaKeyId.
    const Packed expected{-7, {1, 2}, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        const char* input;
    };
    // Each input is a different CBOR shape of that record. The shapes are: a map in any key order
    // with unknown keys ignored; integer keys standing for field positions; a four-element array,
    // definite or indefinite, with nulls for the optionals; sig as text or as an array of small
    // integers; and byte-string keys.
    const Case cases[] = {
        {"written form", "a2 63616c67 26 63736967 420102"},
        {"other key order, extra key", "a3 63736967 420102 63666f6f 80 63616c67 26"},
        {"positions, key 4 skipped", "a3 00 26 01 420102 04 a1 00 00"},
        {"null optionals", "a4 63616c67 26 63736967 420102 63783563 f6 6a6563646161 4b65794964 f6"},
        {"array with nulls", "84 26 420102 f6 f6"},
        {"indefinite array", "9f 26 420102 f6 f6 ff"},
        {"sig as a text", "a2 63616c67 26 63736967 62 0102"},
        {"sig as an array", "a2 63616c67 26 63736967 82 01 02"},
        {"byte-string keys", "a2 43616c67 26 43736967 420102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packed = Packed::from_value(value(c.input));
        // The streamed error is only evaluated when the assertion fails, so error() is never read
        // on a success.
        ASSERT_TRUE(packed.has_value()) << packed.error().message();
        EXPECT_EQ(*packed, expected);
    }

    // A text sig keeps its UTF-8 bytes, so three characters become the three bytes checked below.
    const auto text = Packed::from_value(value("a2 63616c67 26 63736967 63 616263"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->sig, (std::vector<std::uint8_t>{0x61, 0x62, 0x63}));

    // alg accepts any 64-bit value, not only known algorithm numbers. 39 03e6 is a CBOR negative
    // integer with argument 998, read as -1 - 998 = -999.
    const auto oddAlg = Packed::from_value(value("a2 63616c67 3903e6 63736967 40"));
    ASSERT_TRUE(oddAlg.has_value());
    EXPECT_EQ(oddAlg->alg, -999);

    // x5c keeps whatever stood there, and is written back unchanged.
    const auto single = Packed::from_value(value("a3 63616c67 26 63736967 40 63783563 43 010203"));
    ASSERT_TRUE(single.has_value());
    // The stored x5c is the byte string itself, not wrapped in an array.
    EXPECT_EQ(toHex(single->x5c->encode()), "43010203");
    // Re-encoding returns the input bytes because alg, sig, x5c already is the written order.
    EXPECT_EQ(toHex(single->to_value().encode()), toHex(hex("a3 63616c67 26 63736967 40 63783563 43 010203")));
}

TEST(Statement, RefusalMessages) {
    struct Case {
        const char* name;
        std::string message;
        // Each case carries its reader as a plain function pointer. The lambdas below capture
        // nothing, so they convert to that pointer type, and they drop the read record so all
        // readers share one return type.
        std::expected<void, mirelle::cbor::Error> (*read)(const Value&);
        const char* input;
    };
    const auto packed = [](const Value& v) -> std::expected<void, mirelle::cbor::Error> {
        auto r = Packed::from_value(v);
        return r ? std::expected<void, mirelle::cbor::Error>() : std::unexpected(r.error());
    };
    const auto fidoU2F = [](const Value& v) -> std::expected<void, mirelle::cbor::Error> {
        auto r = FidoU2F::from_value(v);
        return r ? std::expected<void, mirelle::cbor::Error>() : std::unexpected(r.error());
    };
    const auto safetynet = [](const Value& v) -> std::expected<void, mirelle::cbor::Error> {
        auto r = AndroidSafetynet::from_value(v);
        return r ? std::expected<void, mirelle::cbor::Error>() : std::unexpected(r.error());
    };
    const auto androidKey = [](const Value& v) -> std::expected<void, mirelle::cbor::Error> {
        auto r = AndroidKey::from_value(v);
        return r ? std::expected<void, mirelle::cbor::Error>() : std::unexpected(r.error());
    };
    // Messages without an offset come from the top-level type check. When several fields are
    // missing only the first is named: alg before sig for Packed, ver for AndroidSafetynet. A sig
    // element above 255 and an alg of 2^63 are refused as out of range, not as the wrong type.
    const Case cases[] = {
        {"negative key", "invalid type: negative integer, expected field identifier at offset 1", packed, "a1 20 00"},
        {"sig with 300", "invalid value: unsigned integer, expected an 8-bit unsigned integer at offset 13", packed,
         "a2 63616c67 26 63736967 83 01 02 19012c"},
        {"alg of 2^63", "invalid value: unsigned integer, expected a signed 64-bit integer at offset 5", packed,
         "a2 63616c67 1b8000000000000000 63736967 40"},
        {"alg as text", "invalid type: text string, expected a signed 64-bit integer at offset 5", packed,
         "a2 63616c67 6126 63736967 40"},
        {"sig as a map", "invalid type: map, expected a byte array at offset 10", packed, "a2 63616c67 26 63736967 a0"},
        {"array of 2", "invalid length 2, expected struct Packed with 4 elements at offset 3", packed, "82 26 40"},
        {"array of 5", "trailing data at offset 5", packed, "85 26 40 f6 f6 00"},
        {"no sig", "missing field `sig` at offset 6", packed, "a1 63616c67 26"},
        {"no alg, no sig", "missing field `alg` at offset 1", packed, "a0"},
        {"text, not a record", "invalid type: text string, expected struct FidoU2F", fidoU2F, "63 616263"},
        {"safetynet without both", "missing field `ver` at offset 1", safetynet, "a0"},
        {"ver as integer", "invalid type: unsigned integer, expected a string at offset 5", safetynet,
         "a2 63766572 01 68726573706f6e7365 40"},
        {"ver as bytes that are not UTF-8", "invalid value: byte string, expected a string at offset 5", safetynet,
         "a2 63766572 41ff 68726573706f6e7365 40"},
        {"android-key array of 2", "invalid length 2, expected struct AndroidKey with 3 elements at offset 3",
         androidKey, "82 26 40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = c.read(value(c.input));
        ASSERT_FALSE(read.has_value());
        // Exact equality, so a change in wording or in a reported offset shows up here.
        EXPECT_EQ(read.error().message(), c.message);
    }

    // ver may also be a byte string, provided its bytes are valid UTF-8.
    const auto utf8Ver = AndroidSafetynet::from_value(value("a2 63766572 43 312e30 68726573706f6e7365 41 00"));
    ASSERT_TRUE(utf8Ver.has_value());
    EXPECT_EQ(utf8Ver->ver, "1.0");
}

TEST(Statement, TpmRecord) {
    // A seven-entry map holding every field plus an ecdaaKeyId entry; the extra entry does not
    // stop the read.
    const auto full = TPM::from_value(value(
        "a7 63766572 63322e30 63616c67 26 63736967 4101 63783563 80 6863657274496e666f 4102 67707562417265 61 4103 "
        "6a6563646161 4b65794964 f5"));
    ASSERT_TRUE(full.has_value()) << full.error().message();
    EXPECT_EQ(*full->ver.asText(), "2.0");
    EXPECT_EQ(full->alg, -7);
    EXPECT_EQ(full->certInfo, std::vector<std::uint8_t>{2});
    EXPECT_EQ(full->pubArea, std::vector<std::uint8_t>{3});
    ASSERT_TRUE(full->x5c.has_value());

    // Integer keys 0 to 5 stand for ver, alg, sig, x5c, certInfo and pubArea in that order. That
    // is why this map reads equal to the named one above, with certInfo 2 and pubArea 3.
    const auto byPosition = TPM::from_value(value("a6 00 63322e30 01 26 02 4101 03 80 04 4102 05 4103"));
    ASSERT_TRUE(byPosition.has_value());
    EXPECT_EQ(*byPosition, *full);

    // ver is required but untyped: null and integers are values.
    const auto nullVer = TPM::from_value(value("a5 63766572 f6 63616c67 26 63736967 40 6863657274496e666f 82 01 02 "
                                               "67707562417265 61 40"));
    ASSERT_TRUE(nullVer.has_value()) << nullVer.error().message();
    EXPECT_TRUE(nullVer->ver.isNull());
    // certInfo given as an array of small integers is read into bytes 1 and 2; x5c left out stays
    // absent.
    EXPECT_EQ(nullVer->certInfo, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(nullVer->x5c.has_value());
    // Writing normalises the shape: the array certInfo comes back as a byte string, and keys
    // follow the written order with pubArea before certInfo.
    EXPECT_EQ(toHex(nullVer->to_value().encode()),
              toHex(hex("a5 63616c67 26 63736967 40 63766572 f6 67707562417265 61 40 6863657274496e666f 42 0102")));
    // An integer ver is kept as an integer Value, not refused.
    EXPECT_EQ(*TPM::from_value(value("a5 63766572 02 63616c67 26 63736967 40 6863657274496e666f 40 "
                                     "67707562417265 61 40"))
                   ->ver.asInteger(),
              2);

    struct Case {
        const char* name;
        const char* input;
        std::string message;
    };
    // Arrays must hold exactly six elements. Five fail at the end of the input, and seven leave
    // trailing data. Input that is neither map nor array reports no offset.
    const Case cases[] = {
        {"everything missing", "a0", "missing field `ver` at offset 1"},
        {"pubArea as a map", "a5 63766572 63322e30 63616c67 26 63736967 40 6863657274496e666f 40 67707562417265 61 a0",
         "invalid type: map, expected a byte array at offset 27"},
        {"array of 5", "85 63322e30 26 40 f6 40", "invalid length 5, expected struct TPM with 6 elements at offset 9"},
        {"array of 7", "87 63322e30 26 40 f6 40 40 00", "trailing data at offset 10"},
        {"not a record", "f6", "invalid type: null, expected struct TPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = TPM::from_value(value(c.input));
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().message(), c.message);
    }
}

TEST(Statement, SelectedByFormatName) {
    const Value packed = value("a2 63616c67 26 63736967 40");
    EXPECT_TRUE(std::holds_alternative<Packed>(AttestationStatement::select("packed", packed)->kind));
    // Format names match exactly, so a change of case alone gives nothing.
    EXPECT_FALSE(AttestationStatement::select("Packed", packed).has_value());
    EXPECT_FALSE(AttestationStatement::select("apple", packed).has_value());
    // A statement that does not read as its record gives nothing, without an error.
    EXPECT_FALSE(AttestationStatement::select("tpm", packed).has_value());
    // A text value cannot be a FidoU2F record, so select gives nothing here as well.
    EXPECT_FALSE(AttestationStatement::select("fido-u2f", value("63 616263")).has_value());
    // "none" does not look at the value.
    EXPECT_TRUE(std::holds_alternative<AttestationStatement::None>(AttestationStatement::select("none", packed)->kind));
}

} // namespace
