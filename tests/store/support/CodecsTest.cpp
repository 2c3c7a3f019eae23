/*
 * Checks the text codecs against fixed tables: base64 with its alphabet and padding options, the
 * Dart-style URI component codec and its secret variant, percent encoding by a caller's allowed
 * set, strict and lossy UTF-8, and hex. Most tests walk an array of cases and print the input on
 * failure, so a new case is added by appending a row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autofill/support/Base64.h"
#include "autofill/support/DartUri.h"
#include "autofill/support/Hex.h"
#include "autofill/support/PercentCodec.h"
#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"

using namespace keelfill;

namespace {

// Copies each byte into a char, so every byte value survives, NUL included.
std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A failed decode becomes nullopt, so each table can compare one optional string against its
// expected result.
std::optional<std::string> decodedText(std::string_view in, base64::Options options) {
    const auto bytes = base64::decode(in, options);
    if (!bytes)
        return std::nullopt;
    return asText(*bytes);
}

} // namespace

TEST(Base64, EncodesTheStandardAlphabetWithPads) {
    // RFC 4648 section 10.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Every vector is checked both ways: the plain text is encoded, and the encoded form is
    // decoded under the default options.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(plain), encoded);
        EXPECT_EQ(decodedText(encoded, {}), plain);
    }
    // 0xFB 0xFF 0xBF splits into the six-bit groups 62, 63, 62, 63, which are the last two letters
    // of the standard alphabet.
    const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64::encode(high), "+/+/");
}

TEST(Base64, DecodersDifferOnlyInAlphabetAndPads) {
    using A = base64::Alphabet;
    using P = base64::Padding;
    // The cases below show the default options to be the strictest: standard letters only, with
    // pads required.
    const base64::Options strict{};
    const base64::Options unpadded{A::standard, P::optional};
    // Accepts - and _ alongside + and /, even mixed in one input as in +_8=. The letters -, _ and
    // 8 give 62, 63 and 60, whose first sixteen bits are 0xFB 0xFF.
    const base64::Options key{A::standardOrUrlSafe, P::optional};
    const base64::Options eitherPadded{A::standardOrUrlSafe, P::required};
    struct Case {
        std::string in;
        base64::Options options;
        std::optional<std::string> out;
    };
    // Zh== reads as f because Z and h give the bits 011001 100001, whose first eight make 0x66;
    // the four bits left over are dropped. Zm9vY leaves one character past a group of four, six
    // bits that cannot make a byte, so no pad can complete it.
    const Case cases[] = {
        // Strict: nothing skipped, the length a multiple of four, pads only at the end.
        {"Zm9vYmFy", strict, "foobar"},
        {"", strict, ""},
        {"Zg", strict, std::nullopt},
        {"Zg=", strict, std::nullopt},
        {"Zg===", strict, std::nullopt},
        {"Z===", strict, std::nullopt},
        {"====", strict, std::nullopt},
        {"Zg==Zg==", strict, std::nullopt},
        {"Zm=v", strict, std::nullopt},
        {" Zg==", strict, std::nullopt},
        {"Zg==\n", strict, std::nullopt},
        {"Zm9v\nYmFy", strict, std::nullopt},
        {"Zm9v-_8=", strict, std::nullopt},
        {"Zh==", strict, "f"}, // leftover bits are not checked
        // Missing pads completed first; a length that leaves 1 cannot be completed.
        {"Zg", unpadded, "f"},
        {"Zm8", unpadded, "fo"},
        {"Zg=", unpadded, "f"},
        {"Zg==", unpadded, "f"},
        {"Z", unpadded, std::nullopt},
        {"Zm9vY", unpadded, std::nullopt},
        {"Zg\n", unpadded, std::nullopt},
        {"-_8", unpadded, std::nullopt}, // the URL-safe alphabet is not read as standard
        // Either alphabet.
        {"-_8=", key, "\xFB\xFF"},
        {"+/8", key, "\xFB\xFF"},
        {"+_8=", key, "\xFB\xFF"},
        {"-_8", eitherPadded, std::nullopt},
        {"-_8=", eitherPadded, "\xFB\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodedText(c.in, c.options), c.out)
            << "'" << c.in << "' alphabet " << int(c.options.alphabet) << " padding " << int(c.options.padding);
    }
}

TEST(Base64, AnUnpaddedUrlSafeKeyDecodesToTheSameBytesAsItsStandardForm) {
    // The values start at 0xF0 and wrap past 0xFF, so i = 15 gives 0xF0 + 105 = 0x159, which is
    // stored as 0x59.
    std::vector<std::uint8_t> raw(16);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(0xF0 + i * 7);
    const std::string standard = base64::encode(raw);
    // Sixteen bytes are five full groups plus one byte, so the standard form is 24 characters
    // ending in two pads.
    ASSERT_EQ(standard.size(), 24u);
    // Dropping the two pads and swapping + and / for - and _ gives the unpadded URL-safe form of
    // the same bytes.
    std::string urlSafe = standard.substr(0, 22);
    for (char& c : urlSafe)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Without at least one swapped letter, the two inputs would be identical apart from their
    // pads.
    ASSERT_NE(urlSafe.find_first_of("-_"), std::string::npos) << "the sample must exercise the URL-safe letters";
    const base64::Options key{base64::Alphabet::standardOrUrlSafe, base64::Padding::optional};
    const auto fromStandard = base64::decodeSecret(standard, key);
    const auto fromUrlSafe = base64::decodeSecret(urlSafe, key);
    ASSERT_TRUE(fromStandard && fromUrlSafe);
    EXPECT_EQ(*fromStandard, *fromUrlSafe);
    EXPECT_EQ(Bytes(fromUrlSafe->begin(), fromUrlSafe->end()), raw);
}

TEST(DartUri, EncodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ(DartUri::encodeComponent("a b+\u00E9~"), "a%20b%2B%C3%A9~");
    EXPECT_EQ(DartUri::encodeComponent("{\"k\":[1]}"), "%7B%22k%22%3A%5B1%5D%7D");
    EXPECT_EQ(DartUri::encodeComponent(std::string("\0\x7F", 2)), "%00%7F");
    EXPECT_EQ(DartUri::encodeComponent("\U0001F600"), "%F0%9F%98%80");

    // Every ASCII character either comes back unchanged, and is collected, or must become exactly
    // one %XX triple.
    std::string unreserved;
    for (int c = 0; c < 0x80; ++c) {
        const std::string one(1, static_cast<char>(c));
        if (DartUri::encodeComponent(one) == one)
            unreserved += one;
        else
            EXPECT_EQ(DartUri::encodeComponent(one).size(), 3u);
    }
    // 71 is the 62 letters and digits plus the nine marks !'()*-._~.
    EXPECT_EQ(unreserved, "!'()*-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
    EXPECT_EQ(unreserved.size(), 71u);
}

TEST(DartUri, DecodesStrictly) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"a%20b%2B%C3%A9~", "a b+\u00E9~"},
        {"%c3%a9", "\u00E9"}, // either case of hexadecimal digits
        {"a+b", "a+b"},       // a plus sign is not a space here
        {"%2525", "%25"},     // decoded once only
        {"%00", std::string("\0", 1)},
        {"", ""},
        {"\u00E9", "\u00E9"}, // characters that were never encoded pass through
        {"%", std::nullopt},
        {"%2", std::nullopt},
        {"100%", std::nullopt},
        {"%zz", std::nullopt},
        {"%2G", std::nullopt},
        {"%C3", std::nullopt},       // a byte that is not UTF-8 on its own
        {"%ED%A0%80", std::nullopt}, // an encoded surrogate
    };
    // The plain decoder and the secret decoder must agree on every row, failures included; a
    // secret result is compared through its view.
    for (const auto& c : cases) {
        EXPECT_EQ(DartUri::decodeComponent(c.in), c.out) << "'" << c.in << "'";
        const auto secret = DartUri::decodeSecretComponent(c.in);
        EXPECT_EQ(secret ? std::optional<std::string>(secret->view()) : std::nullopt, c.out) << "'" << c.in << "'";
    }
}

TEST(DartUri, RoundTripsAnyText) {
    // Covers every code point below 0x300, NUL among them, and then a few single code points up to
    // U+10FFFF.
    std::string all;
    for (char32_t cp = 0; cp < 0x300; ++cp)
        utf8::append(all, cp);
    for (char32_t cp : {char32_t(0x2028), char32_t(0xFEFF), char32_t(0xFFFD), char32_t(0x1F600), char32_t(0x10FFFF)})
        utf8::append(all, cp);
    const std::string encoded = DartUri::encodeComponent(all);
    for (const char c : encoded)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(DartUri::decodeComponent(encoded), all);
}

TEST(PercentCodec, EncodesByTheCallersSetPerCodePoint) {
    // A set of the kind form fields use: alphanumerics of every script and "-._~".
    const percent::Allowed form = [](char32_t c) {
        return text::isAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
    };
    EXPECT_EQ(percent::encode("a b+c/d", form), "a%20b%2Bc%2Fd");
    EXPECT_EQ(percent::encode("caf\u00E9-._~", form), "caf\u00E9-._~");
    EXPECT_EQ(percent::encode("\U0001F600", form), "%F0%9F%98%80");
    // An ill-formed byte never passes through, whatever the set allows.
    const percent::Allowed everything = [](char32_t) { return true; };
    // 0xFF cannot start any UTF-8 sequence, so it is escaped even though every code point is
    // allowed. The following EF BF BD is a well-formed U+FFFD and passes unchanged.
    EXPECT_EQ(percent::encode("a\xFF\xEF\xBF\xBD", everything), "a%FF\xEF\xBF\xBD");
}

TEST(Utf8, ValidatesStrictly) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\u00E9\u20AC\U0001F600", true},
        {"\xEF\xBB\xBF"
         "bom",
         true},
        {std::string("\0", 1), true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\x80", false},         // overlong NUL
        {"\xE0\x80\xAF", false},     // overlong slash
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // truncated
        {"\x80", false},             // lone continuation byte
        {"\xFF", false},
        {"\xF8\x88\x80\x80\x80", false}, // five-byte form
    };
    // isValid and both decode overloads, on text and on raw bytes, must give the same verdict.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::isValid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8::decode(c.bytes).has_value(), c.valid);
        const std::vector<std::uint8_t> raw(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(utf8::decode(raw).has_value(), c.valid);
        // The same inside long ASCII runs, at every alignment (runs of ASCII are skipped in blocks).
        for (std::size_t lead = 0; lead < 9; ++lead) {
            const std::string embedded = std::string(lead, 'a') + c.bytes + "0123456789abcdef";
            EXPECT_EQ(utf8::isValid(embedded), c.valid) << testing::PrintToString(c.bytes) << " after " << lead;
        }
    }
    EXPECT_EQ(utf8::decode("\xEF\xBB\xBF"
                           "x"),
              "\xEF\xBB\xBF"
              "x"); // a byte-order mark is kept
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpartOnce) {
    const std::string r = "\uFFFD";
    EXPECT_EQ(utf8::decodeLossy("a\xFF"
                                "b"),
              "a" + r + "b");
    // E2 82 is a truncated but valid start of a sequence. It counts as one maximal subpart and so
    // gets one replacement, also when an ASCII letter follows.
    EXPECT_EQ(utf8::decodeLossy("\xE2\x82"), r);
    EXPECT_EQ(utf8::decodeLossy("\xE2\x82"
                                "A"),
              r + "A");
    // C0 can never lead a sequence, so C0 and 80 are replaced separately. After ED only 80 to 9F
    // may follow, so ED, A0 and 80 give three replacements.
    EXPECT_EQ(utf8::decodeLossy("\xC0\x80"), r + r);
    EXPECT_EQ(utf8::decodeLossy("\xED\xA0\x80"), r + r + r);
    EXPECT_EQ(utf8::decodeLossy("\xF0\x9F\x98"), r);
    EXPECT_EQ(utf8::decodeLossy("ok \u00E9"), "ok \u00E9");
}

TEST(Utf8, AppendsAndReadsCodePoints) {
    // A surrogate and a value above U+10FFFF are both written as U+FFFD rather than as bytes of
    // their own.
    std::string out;
    for (char32_t cp :
         {char32_t(0x41), char32_t(0xE9), char32_t(0x20AC), char32_t(0x1F600), char32_t(0xD800), char32_t(0x110000)})
        utf8::append(out, cp);
    EXPECT_EQ(out, "A\u00E9\u20AC\U0001F600\uFFFD\uFFFD");
    std::vector<char32_t> read;
    // next advances offset past the code point it reads, and that is what ends this loop.
    for (std::size_t offset = 0; offset < out.size();)
        read.push_back(utf8::next(out, offset));
    EXPECT_EQ(read, (std::vector<char32_t>{0x41, 0xE9, 0x20AC, 0x1F600, 0xFFFD, 0xFFFD}));
}

TEST(Hex, EncodesBothCases) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0F, 0xAB, 0xFF};
    EXPECT_EQ(hex::encode(bytes), "000fabff");
    EXPECT_EQ(hex::encode(bytes, hex::Case::upper), "000FABFF");
    EXPECT_EQ(hex::encode(std::vector<std::uint8_t>{}), "");
}
