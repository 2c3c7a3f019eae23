/*
 * Tests for the base64 and hex codecs: exact encoder output for both alphabets with and without
 * padding, the decoder's acceptance rules and error messages, the either-alphabet decoder, and
 * round trips over a range of lengths. Error text is compared verbatim, and offsets point at the
 * first byte the decoder refuses.
 */
#include <gtest/gtest.h>

#include "codec/Base64.h"
#include "codec/Hex.h"
#include "tests/mirelle/TestBytes.h"

using namespace mirelle::codec;
using mirelle::test::textBytes;

namespace {

// Padding is a separate switch from the alphabet. Padding::Write adds '=' up to a multiple of four
// characters, and empty input always gives empty text.
TEST(Base64, EncodesBothAlphabetsWithAndWithoutPadding) {
    const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF, 0x01};
    EXPECT_EQ(base64Encode(bytes, Base64Alphabet::Standard, Base64Padding::Write), "+/+/AQ==");
    EXPECT_EQ(base64Encode(bytes, Base64Alphabet::Standard, Base64Padding::Omit), "+/+/AQ");
    EXPECT_EQ(base64Encode(bytes, Base64Alphabet::UrlSafe, Base64Padding::Omit), "-_-_AQ");
    EXPECT_EQ(base64Encode(bytes, Base64Alphabet::UrlSafe, Base64Padding::Write), "-_-_AQ==");
    EXPECT_EQ(base64Encode({}, Base64Alphabet::Standard, Base64Padding::Write), "");
    // RFC 4648 section 10.
    const char* expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    const std::string foobar = "foobar";
    // Each prefix of "foobar", from zero to six bytes, is compared with the published vector at
    // the same index, which covers every remainder of the length modulo three.
    for (std::size_t n = 0; n <= foobar.size(); ++n)
        EXPECT_EQ(base64Encode(textBytes(foobar.substr(0, n)), Base64Alphabet::Standard, Base64Padding::Write),
                  expected[n]);
}

// Padding is optional, but when present it must complete the final group exactly.
TEST(Base64, DecoderTakesPaddingAsOptionalAndIgnoresLeftoverBits) {
    struct Case {
        const char* text;
        Base64Alphabet alphabet;
        const char* hex; // nullptr: refused
        const char* error;
    };
    // A lone leftover character can carry no whole byte, as in "Zm9vY" (five characters) or
    // "Z===", so the length is refused. Too much or too little padding, or padding after a full
    // group, is invalid padding. An '=' inside the text counts as a bad symbol at its offset. Each
    // alphabet refuses the other's two special characters at their first position.
    const Case cases[] = {
        {"Zm9vYg==", Base64Alphabet::Standard, "666f6f62", nullptr},
        {"Zm9vYg", Base64Alphabet::Standard, "666f6f62", nullptr},
        {"Zm9vYh", Base64Alphabet::Standard, "666f6f62", nullptr}, // non-zero leftover bits
        {"Zm9vYmE", Base64Alphabet::Standard, "666f6f6261", nullptr},
        {"Zm9vYmF", Base64Alphabet::Standard, "666f6f6261", nullptr},
        {"", Base64Alphabet::Standard, "", nullptr},
        {"+/+/AQ", Base64Alphabet::Standard, "fbffbf01", nullptr},
        {"-_-_AQ==", Base64Alphabet::UrlSafe, "fbffbf01", nullptr},
        {"-_-_AQ", Base64Alphabet::Standard, nullptr, "Invalid symbol at offset 0"},
        {"+/+/AQ", Base64Alphabet::UrlSafe, nullptr, "Invalid symbol at offset 0"},
        {"Zm9v Yg", Base64Alphabet::Standard, nullptr, "Invalid symbol at offset 4"}, // whitespace is not skipped
        {"Zm9vYg=", Base64Alphabet::Standard, nullptr, "Invalid padding"},
        {"Zm9vYg===", Base64Alphabet::Standard, nullptr, "Invalid padding"},
        {"Zm9v=", Base64Alphabet::Standard, nullptr, "Invalid padding"},
        {"Zm=9v", Base64Alphabet::Standard, nullptr, "Invalid symbol at offset 2"},
        {"Zm9vY", Base64Alphabet::Standard, nullptr, "Invalid input length"},
        {"Z===", Base64Alphabet::Standard, nullptr, "Invalid input length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = base64Decode(c.text, c.alphabet);
        // A non-null hex field marks a row that must decode; the decoded bytes are compared as
        // lowercase hex.
        if (c.hex) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
            EXPECT_EQ(hexEncode(*decoded), c.hex);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().message(), c.error);
        }
    }
}

// base64DecodeEitherSecure accepts text in either alphabet. When both decoders fail, the error
// returned is the URL-safe decoder's, which is why "+-AA" is reported at offset 0.
TEST(Base64, EitherAlphabetTriesStandardFirstAndReportsTheUrlSafeError) {
    const auto standard = base64DecodeEitherSecure("+/+/AQ==");
    ASSERT_TRUE(standard.has_value());
    EXPECT_EQ(standard->size(), 4u);
    const auto urlSafe = base64DecodeEitherSecure("-_-_AQ");
    ASSERT_TRUE(urlSafe.has_value());
    EXPECT_EQ((*urlSafe)[0], 0xFB);
    // "+" is refused by the URL-safe decoder at offset 0, the "-" at offset 1 by the standard one.
    const auto neither = base64DecodeEitherSecure("+-AA");
    ASSERT_FALSE(neither.has_value());
    EXPECT_EQ(neither.error().message(), "Invalid symbol at offset 0");
    EXPECT_EQ(neither.error().debugText(), "InvalidSymbol { offset: 0 }");
}

// The input grows from 0 to 69 bytes, and every length is round-tripped through all four alphabet
// and padding combinations.
TEST(Base64, RoundTripsEveryLength) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 70; ++n) {
        for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe})
            for (auto padding : {Base64Padding::Omit, Base64Padding::Write}) {
                const auto back = base64Decode(base64Encode(bytes, alphabet, padding), alphabet);
                ASSERT_TRUE(back.has_value());
                EXPECT_EQ(*back, bytes);
            }
        // n * 37 + 11, cut to 8 bits, gives varied byte values, so mistakes confined to particular
        // six-bit groups still show.
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

// Encoding is always lowercase, while decoding accepts either case. The length check comes before
// the character check, so "abc" reports odd digits rather than a bad character.
TEST(Hex, EncodesLowerAndDecodesEitherCase) {
    EXPECT_EQ(hexEncode(std::vector<std::uint8_t>{0x00, 0xAB, 0xFF}), "00abff");
    const auto decoded = hexDecode("00AbfF");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, (std::vector<std::uint8_t>{0x00, 0xAB, 0xFF}));
    EXPECT_EQ(hexDecode("abc").error().message(), "Odd number of digits");
    EXPECT_EQ(hexDecode("0g").error().message(), "Invalid character at offset 1");
    EXPECT_EQ(hexDecode("00x").error().message(), "Invalid character at offset 2");
    EXPECT_TRUE(hexDecode("")->empty());
}

} // namespace
