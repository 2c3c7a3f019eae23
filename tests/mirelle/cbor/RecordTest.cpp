/*
 * Tests readRecordFrom, which reads a record described by a RecordShape of named fields, each
 * Required or Defaulted. The record may come as a map keyed by field name or position, or as an
 * array in field order. For each field found it calls back with the field's index and a Reader at
 * its value. readSample wires that callback to readByteSequence and readString for a
 * private-key-like Sample. Build assembles inputs with Writer and marks offsets, so the expected
 * error messages can name exactly where reading fails. The cases cover accepted forms, refusals
 * with their messages, and the nesting level the record itself spends.
 */
#include <gtest/gtest.h>

#include "cbor/Record.h"
#include "cbor/Writer.h"
#include "tests/mirelle/TestBytes.h"

using namespace mirelle::cbor;
using namespace mirelle::test;

namespace {

// A record shaped like the private-key record: a required list of byte values and a text with a default.
struct Sample {
    std::vector<std::uint8_t> privateKey;
    // This default is kept when key_alg is absent, whether from a map without it or from a
    // one-element array.
    std::string keyAlg = "NotSupported";
};

// Field order fixes the index passed to the callback, each field's integer key in the map form,
// and its place in the array form.
constexpr Field kSampleFields[] = {{"private_key", Presence::Required}, {"key_alg", Presence::Defaulted}};
// The shape's name appears in messages such as "expected struct Sample with 2 elements".
constexpr RecordShape kSample{"Sample", kSampleFields};

std::expected<Sample, std::string> readSample(const std::vector<std::uint8_t>& bytes) {
    Sample sample;
    // Any index other than 0 is key_alg, since the shape has only two fields; an error returned
    // here stops the read with that error.
    auto seen = readRecordFrom(bytes, kSample, [&](Reader& reader, std::size_t index) -> std::expected<void, Error> {
        if (index == 0) {
            // readByteSequence takes an array of unsigned integers, each from 0 to 255; a CBOR
            // byte string here is refused, as a failure case below shows.
            auto key = readByteSequence(reader);
            if (!key)
                return std::unexpected(key.error());
            sample.privateKey.assign(key->begin(), key->end());
        } else {
            auto alg = readString(reader);
            if (!alg)
                return std::unexpected(alg.error());
            sample.keyAlg = *alg;
        }
        return {};
    });
    // Only the message is kept, and the failure test compares it whole, offset included.
    if (!seen)
        return std::unexpected(seen.error().message());
    return sample;
}

// Builds record bytes and remembers an offset along the way.
struct Build {
    std::vector<std::uint8_t> out;
    std::size_t mark = 0;

    // Appends what the Writer holds, so each helper can encode one item and return *this for
    // chaining.
    Build& written(Writer&& w) {
        out.insert(out.end(), w.data().begin(), w.data().end());
        return *this;
    }
    Build& text(std::string_view t) {
        Writer w;
        w.writeText(t);
        return written(std::move(w));
    }
    Build& key() { return text("private_key"); }
    Build& alg() { return text("key_alg"); }
    // Written as an array of unsigned integers, the form readByteSequence accepts, rather than as
    // a CBOR byte string. Values below 24 take one byte each.
    Build& bytes(std::initializer_list<std::uint8_t> b) {
        Writer w;
        w.writeArrayHeader(b.size());
        for (auto v : b)
            w.writeUnsigned(v);
        return written(std::move(w));
    }
    Build& raw(const std::vector<std::uint8_t>& b) {
        out.insert(out.end(), b.begin(), b.end());
        return *this;
    }
    // Records the offset where the next item will start, which is the offset the failure messages
    // report.
    Build& here() {
        mark = out.size();
        return *this;
    }
    // Returns a copy, so the Build stays usable and its mark can still be read after done().
    std::vector<std::uint8_t> done() const { return out; }
};

// Matches the suffix Error appends; it is used only with nonzero offsets, since an offset of 0
// adds no suffix.
std::string at(std::size_t offset) {
    return " at offset " + std::to_string(offset);
}

TEST(CborRecord, MapFormInAnyKeyOrderAndKeyForm) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> key;
        const char* alg;
    };
    // A map key may be the field name as text, the same name as a byte string, or the field's
    // position, as in "a2 00 ... 01 ...". Unknown keys of any type are skipped together with their
    // values. Names match case-sensitively, so "Key_alg" counts as unknown and the default stays.
    const Case cases[] = {
        {"written order", Build().raw(hex("a2")).key().bytes({1, 2}).alg().text("ES256").done(), {1, 2}, "ES256"},
        {"reversed order", Build().raw(hex("a2")).alg().text("ES256").key().bytes({1, 2}).done(), {1, 2}, "ES256"},
        {"default taken", Build().raw(hex("a1")).key().bytes({7}).done(), {7}, "NotSupported"},
        {"positions", Build().raw(hex("a2 00")).bytes({3}).raw(hex("01")).text("RSA").done(), {3}, "RSA"},
        {"byte-string keys",
         Build()
             .raw(hex("a2"))
             .raw(hex("4b"))
             .raw(mirelle::test::textBytes("private_key"))
             .bytes({4})
             .raw(hex("47"))
             .raw(mirelle::test::textBytes("key_alg"))
             .text("RS1")
             .done(),
         {4},
         "RS1"},
        {"unknown keys skipped with any value",
         Build()
             .raw(hex("a4 02 a1 61 78 82 01 a0"))
             .key()
             .bytes({5})
             .raw(hex("67"))
             .raw(mirelle::test::textBytes("Key_alg"))
             .raw(hex("5f 41 00 ff 43 666f6f f6"))
             .done(),
         {5},
         "NotSupported"},
        {"indefinite map",
         Build().raw(hex("bf")).key().bytes({6}).alg().text("ES384").raw(hex("ff")).done(),
         {6},
         "ES384"},
        {"empty key list", Build().raw(hex("a1")).key().bytes({}).done(), {}, "NotSupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = readSample(c.input);
        ASSERT_TRUE(sample.has_value()) << sample.error();
        EXPECT_EQ(sample->privateKey, c.key);
        EXPECT_EQ(sample->keyAlg, c.alg);
    }
}

TEST(CborRecord, ArrayFormsTakeTrailingDefaults) {
    // A one-element array sets only private_key, and the Defaulted key_alg keeps its default.
    const auto onlyKey = readSample(Build().raw(hex("81")).bytes({1, 2}).done());
    ASSERT_TRUE(onlyKey.has_value()) << onlyKey.error();
    EXPECT_EQ(onlyKey->keyAlg, "NotSupported");

    const auto both = readSample(Build().raw(hex("9f")).bytes({9}).text("ES256").raw(hex("ff")).done());
    ASSERT_TRUE(both.has_value()) << both.error();
    EXPECT_EQ(both->privateKey, std::vector<std::uint8_t>{9});
    EXPECT_EQ(both->keyAlg, "ES256");
}

TEST(CborRecord, MessagesAndOffsetsOfRefusedRecords) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        std::string message;
    };
    std::vector<Case> cases;
    {
        // With private_key never given, the lack is found only when the map ends, so the offset is
        // the input's length.
        auto b = Build().raw(hex("a1")).alg().text("ES256");
        const auto input = b.done();
        cases.push_back({"missing field", input, "missing field `private_key`" + at(input.size())});
    }
    {
        // The second key_alg is refused at the start of its key, before its value is read.
        auto b = Build().raw(hex("a3")).key().bytes({1}).alg().text("ES256").here().alg().text("RSA");
        cases.push_back({"duplicate field", b.done(), "duplicate field `key_alg`" + at(b.mark)});
    }
    {
        // Key 0 names private_key by position, so it duplicates the text key before it.
        auto b = Build().raw(hex("a2")).key().bytes({1}).here().raw(hex("00")).bytes({2});
        cases.push_back({"duplicate by position", b.done(), "duplicate field `private_key`" + at(b.mark)});
    }
    {
        // Three elements for a two-field shape: the third is trailing data at its own start.
        auto b = Build().raw(hex("83")).bytes({1}).text("ES256").here().raw(hex("00"));
        cases.push_back({"array too long", b.done(), "trailing data" + at(b.mark)});
    }
    {
        auto b = Build().raw(hex("9f")).bytes({1}).text("ES256").here().raw(hex("00 ff"));
        cases.push_back({"indefinite array too long", b.done(), "trailing data" + at(b.mark)});
    }
    // The offset falls after the array head, at 1; the indefinite form is reported after its break
    // byte, at 2.
    cases.push_back({"empty array", hex("80"), "invalid length 0, expected struct Sample with 2 elements" + at(1)});
    cases.push_back(
        {"empty indefinite array", hex("9f ff"), "invalid length 0, expected struct Sample with 2 elements" + at(2)});
    // Each of these key kinds is refused at the key's own offset, 1, whereas the unsigned key 02
    // in the accepted cases is skipped as unknown.
    cases.push_back(
        {"negative key", hex("a1 20 00"), "invalid type: negative integer, expected field identifier" + at(1)});
    cases.push_back({"null key", hex("a1 f6 00"), "invalid type: null, expected field identifier" + at(1)});
    cases.push_back({"float key", hex("a1 f93c00 00"), "invalid type: float, expected field identifier" + at(1)});
    cases.push_back({"array key", hex("a1 80 00"), "invalid type: array, expected field identifier" + at(1)});
    cases.push_back({"boolean key", hex("a1 f5 00"), "invalid type: boolean, expected field identifier" + at(1)});
    {
        auto b = Build().raw(hex("a1")).key().here().raw(hex("43 010203"));
        cases.push_back(
            {"byte string for a list", b.done(), "invalid type: byte string, expected a sequence" + at(b.mark)});
    }
    {
        // 0x190100 is 256, one past the 8-bit range, so it is refused at the element's offset.
        auto b = Build().raw(hex("a1")).key().raw(hex("82 01")).here().raw(hex("190100"));
        cases.push_back({"element above 255", b.done(),
                         "invalid value: unsigned integer, expected an 8-bit unsigned integer" + at(b.mark)});
    }
    {
        auto b = Build().raw(hex("a1")).key().raw(hex("82 01")).here().raw(hex("20"));
        cases.push_back({"negative element", b.done(),
                         "invalid value: negative integer, expected an 8-bit unsigned integer" + at(b.mark)});
    }
    {
        auto b = Build().raw(hex("a1")).key().raw(hex("81")).here().raw(hex("6161"));
        cases.push_back(
            {"text element", b.done(), "invalid type: text string, expected an 8-bit unsigned integer" + at(b.mark)});
    }
    {
        auto b = Build().raw(hex("a2")).key().bytes({1}).alg().here().raw(hex("05"));
        cases.push_back(
            {"wrong field type", b.done(), "invalid type: unsigned integer, expected a string" + at(b.mark)});
    }
    {
        auto b = Build().raw(hex("a1")).key().bytes({1}).here().raw(hex("00"));
        cases.push_back({"byte after the record", b.done(), "trailing data" + at(b.mark)});
    }
    // Neither a map nor an array: it is refused at offset 0, so no suffix follows.
    cases.push_back({"text, not a record", hex("63 616263"), "invalid type: text string, expected struct Sample"});
    cases.push_back({"integer, not a record", hex("07"), "invalid type: unsigned integer, expected struct Sample"});
    {
        // The map is cut short just after its first pair, so EOF comes where the next key or break
        // byte would be read.
        auto input = Build().raw(hex("bf")).key().bytes({1}).done();
        cases.push_back({"indefinite map cut short", input, "EOF while parsing a map" + at(input.size())});
    }
    {
        auto input = Build().raw(hex("a2")).key().bytes({1}).done();
        cases.push_back({"definite map cut short", input, "EOF while parsing a map" + at(input.size())});
    }
    {
        // 83 announces three elements but only one follows.
        auto input = Build().raw(hex("a1")).key().raw(hex("83 01")).done();
        cases.push_back({"list cut short", input, "EOF while parsing an array" + at(input.size())});
    }
    cases.push_back({"empty input", {}, "EOF while parsing a value"});
    {
        // Inside a definite one-element array, a break byte where the element belongs is refused
        // as unexpected.
        auto b = Build().raw(hex("a1")).key().raw(hex("81")).here().raw(hex("ff"));
        cases.push_back({"break where an element must be", b.done(), "unexpected code" + at(b.mark)});
    }
    {
        // The bad key is reported at its own start, before its value 00 is read.
        auto b = Build().raw(hex("a2")).key().bytes({1}).here().raw(hex("62 c328 00"));
        cases.push_back({"key that is not UTF-8", b.done(), "invalid UTF-8" + at(b.mark)});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = readSample(c.input);
        ASSERT_FALSE(sample.has_value());
        EXPECT_EQ(sample.error(), c.message);
    }
}

TEST(CborRecord, TheRecordTakesOneLevelOfTheBudget) {
    // An unknown key's value nested 126 deep fits beside the record's own level; 127 deep does not.
    const auto nested = [](int depth) {
        // "a2 63 666f6f" takes five bytes: the map head plus a three-byte text key. The openers
        // therefore begin at offset 5, and at depth 127 the last opener sits at 5 + 126 = 131,
        // where the limit trips. The generic reader took 127 levels; here one level goes to the
        // record itself.
        std::vector<std::uint8_t> v(static_cast<std::size_t>(depth), 0x81);
        v.push_back(0x00);
        return v;
    };
    const auto record = [&](int depth) {
        return concat({hex("a2 63 666f6f"), nested(depth), Build().key().bytes({1}).done()});
    };
    EXPECT_TRUE(readSample(record(126)).has_value());
    const auto tooDeep = readSample(record(127));
    ASSERT_FALSE(tooDeep.has_value());
    EXPECT_EQ(tooDeep.error(), "recursion limit exceeded" + at(5 + 126));
}

TEST(CborError, DiagnosticFormHoldsMessageAndOffset) {
    // message() joins the text and the offset, while diagnostic() keeps them as separate fields.
    const Error error = Error::missingField("sig", 12);
    EXPECT_EQ(error.message(), "missing field `sig` at offset 12");
    EXPECT_EQ(error.diagnostic(), "Error { message: \"missing field `sig`\", offset: 12 }");
    EXPECT_EQ(Error(Error::Code::TrailingData, 0).message(), "trailing data");
    // Two expected names are joined with "or"; three or more become "one of" with a comma list,
    // and a nonzero offset adds the usual suffix.
    const std::string_view names[] = {"present", "supported"};
    EXPECT_EQ(Error::unknownVariant("absent", names, 0).message(),
              "unknown variant `absent`, expected `present` or `supported`");
    const std::string_view three[] = {"a", "b", "c"};
    EXPECT_EQ(Error::unknownVariant("d", three, 3).message(),
              "unknown variant `d`, expected one of `a`, `b`, `c` at offset 3");
    EXPECT_EQ(Error::invalidLength(5, "struct TPM with 6 elements", 0).message(),
              "invalid length 5, expected struct TPM with 6 elements");
}

} // namespace
