#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "autofill/support/Text.h"

namespace text = keelfill::text;

namespace {

// Spelled with escapes so that the tests do not depend on how an editor stores them.
const std::string eAcute = "\u00E9";               // é, one code point
const std::string eCombining = "e\u0301";          // é as e + combining acute
const std::string flagFR = "\U0001F1EB\U0001F1F7"; // two regional indicators, one character
const std::string flagDE = "\U0001F1E9\U0001F1EA";

} // namespace

TEST(TextCase, MapsByTheRootRulesNeverALocale) {
    struct Case {
        std::string in, lower, upper;
    };
    const Case cases[] = {
        {"Example.COM", "example.com", "EXAMPLE.COM"},
        {"\u00C0\u00C9\u00CE", "\u00E0\u00E9\u00EE", "\u00C0\u00C9\u00CE"},
        // Dotted capital I lower-cases to i + combining dot above by the root rules (not to the Turkish i).
        {"\u0130", "i\u0307", "\u0130"},
        // Dotless i stays dotless in lower case and upper-cases to plain I.
        {"\u0131", "\u0131", "I"},
        // Full mappings: one character may become two.
        {"stra\u00DFe", "stra\u00DFe", "STRASSE"},
        {"\uFB01", "\uFB01", "FI"},
        // Final sigma in context.
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::lower(c.in), c.lower) << c.in;
        EXPECT_EQ(text::upper(c.in), c.upper) << c.in;
    }
}

TEST(TextCase, TitlecasesOneCharacter) {
    EXPECT_EQ(text::titlecase(eAcute), "\u00C9");
    EXPECT_EQ(text::titlecase("\u01C6"), "\u01C5"); // dz digraph: title case differs from upper case
    EXPECT_EQ(text::titlecase("\u00DF"), "Ss");
    EXPECT_EQ(text::titlecase("m"), "M");
    EXPECT_EQ(text::titlecase("1"), "1");
}

TEST(TextEquivalence, EqualityIsCanonicalAndCaseSensitive) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {eAcute, eCombining, true},
        {"caf" + eAcute, "caf" + eCombining, true},
        {"\u212B", "\u00C5", true},               // the angstrom sign is canonically the letter
        {"a\u0323\u0307", "a\u0307\u0323", true}, // combining marks in either canonical order
        {"\uFB01", "fi", false},                  // compatibility equivalence does not count
        {"Mail", "mail", false},
        {"", "", true},
        {"a", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(text::equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(TextEquivalence, PrefixAndSuffixStopAtCharacterBoundaries) {
    struct Case {
        std::string text, part;
        bool prefix, suffix;
    };
    const Case cases[] = {
        {"login.example.com", "login.", true, false},
        {"login.example.com", ".example.com", false, true},
        {"caf" + eAcute, "caf", true, false},
        {"caf" + eAcute, "cafe", false, false},     // e is not the character é
        {"caf" + eCombining, "cafe", false, false}, // even when é is spelled with e
        {"caf" + eCombining + "s", "caf" + eAcute, true, false},
        {"caf" + eAcute, eCombining, false, true},
        {eCombining, "\u0301", false, false}, // a lone mark is not a character of the text
        {"x\r\n", "\n", false, false},        // CR LF is one character
        {"x\r\n", "x\r", false, false},
        {flagFR + flagDE, flagDE, false, true},
        {"\U0001F1E6" + flagFR, flagFR, false, false}, // the indicators pair up differently
        {"abc", "", true, true},
        {"", "a", false, false},
        {"Example.com", "example", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::hasPrefix(c.text, c.part), c.prefix) << c.text << " / " << c.part;
        EXPECT_EQ(text::hasSuffix(c.text, c.part), c.suffix) << c.text << " / " << c.part;
    }
}

TEST(TextEquivalence, ContainsFindsWholeCharacters) {
    struct Case {
        std::string text, part;
        bool found;
    };
    const Case cases[] = {
        {"work mail", "mail", true},
        {"work mail", "k m", true},
        {"r" + eAcute + "sum" + eAcute, "sum" + eCombining, true},
        {"caf" + eAcute, "e", false},
        {"caf" + eCombining, "e", false},
        {"caf" + eCombining, "caf", true},
        {"a\r\nb", "\n", false},
        {"aaab", "aab", true}, // a later occurrence counts
        {"mail", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::contains(c.text, c.part), c.found) << c.text << " / " << c.part;
}

TEST(TextOrdering, ComparesCodePointsAfterComposition) {
    using std::strong_ordering;
    EXPECT_EQ(text::compare("a", "b"), strong_ordering::less);
    EXPECT_EQ(text::compare("B", "a"), strong_ordering::less); // code points, not a collation
    EXPECT_EQ(text::compare("z", eAcute), strong_ordering::less);
    EXPECT_EQ(text::compare(eAcute, eCombining), strong_ordering::equal);
    // e + mark composes to U+00E9, which sorts after "f" (in decomposed form it would sort before).
    EXPECT_EQ(text::compare(eCombining, "f"), strong_ordering::greater);
    // Code point order, not UTF-16 order: U+FF61 comes before U+1F600.
    EXPECT_EQ(text::compare("\uFF61", "\U0001F600"), strong_ordering::less);
    EXPECT_EQ(text::compare("ab", "a"), strong_ordering::greater);
    EXPECT_EQ(text::compare("", ""), strong_ordering::equal);

    // Sorted on (order key of the lower-cased name, position): names that sort the same keep their order.
    const std::vector<std::string> names = {"beta", "Alpha", "alpha", eCombining + "clair", "Zulu"};
    std::vector<std::pair<std::string, std::size_t>> keyed;
    for (std::size_t i = 0; i < names.size(); ++i)
        keyed.emplace_back(text::orderKey(text::lower(names[i])), i);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> sorted;
    for (const auto& [key, position] : keyed)
        sorted.push_back(names[position]);
    EXPECT_EQ(sorted, (std::vector<std::string>{"Alpha", "alpha", "beta", "Zulu", eCombining + "clair"}));
}

TEST(TextCharacters, CountsExtendedGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"bob", 3},
        {eCombining + "x", 2},
        {flagFR + flagDE, 2},
        {"\U0001F469\u200D\U0001F469\u200D\U0001F467", 1}, // a family joined by ZWJ
        {"\U0001F44D\U0001F3FD", 1},                       // emoji with a skin tone
        {"a\r\nb", 3},
        {"\u1100\u1161\u11A8", 1}, // Hangul jamo forming one syllable
        {"\u0915\u094D\u0937", 1}, // Devanagari conjunct
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::characterCount(c.text), c.count) << c.text;
        const auto chars = text::characters(c.text);
        EXPECT_EQ(chars.size(), c.count) << c.text;
        std::string joined;
        for (auto ch : chars)
            joined += ch;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(TextCharacters, LastCharactersAndSplitting) {
    EXPECT_EQ(text::lastCharacters("4111 1111 1111 1234", 4), "1234");
    EXPECT_EQ(text::lastCharacters("12", 4), "12");
    EXPECT_EQ(text::lastCharacters("abcd" + eCombining, 2), "d" + eCombining);
    EXPECT_EQ(text::lastCharacters("x" + flagFR, 1), flagFR);
    EXPECT_EQ(text::lastCharacters("abc", 0), "");

    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(text::split("a..b.", '.'), (Pieces{"a", "b"}));
    EXPECT_EQ(text::split(".login.example.com", '.'), (Pieces{"login", "example", "com"}));
    EXPECT_EQ(text::split("mail  work ", ' '), (Pieces{"mail", "work"}));
    EXPECT_EQ(text::split("mail\twork", ' '), (Pieces{"mail\twork"}));
    EXPECT_EQ(text::split("caf" + eAcute + ".fr", '.'), (Pieces{"caf" + eAcute, "fr"}));
    EXPECT_EQ(text::split("a.\u0301b", '.'), (Pieces{"a.\u0301b"})); // the dot carries a mark: not a separator
    EXPECT_EQ(text::split("...", '.'), Pieces{});
    EXPECT_EQ(text::split("", '.'), Pieces{});
}

TEST(TextCharacters, CaseNumberAndLetterProperties) {
    struct Case {
        std::string character;
        bool lower, upper, number, letter;
    };
    const Case cases[] = {
        {"a", true, false, false, true},       {"Z", false, true, false, true},
        {eAcute, true, false, false, true},    {eCombining, true, false, false, true},
        {"\u00C9", false, true, false, true},  {"\u00DF", true, false, false, true}, // upper-cases to SS
        {"\u01C5", false, false, false, true}, // title-case digraph: changes both ways
        {"\u00AA", false, false, false, true}, // feminine ordinal: cased, but upper-casing keeps it
        {"\u4E2D", false, false, false, true}, // a letter without case
        {"7", false, false, true, false},      {"\u00BD", false, false, true, false}, // one half
        {"\u0663", false, false, true, false},                                        // Arabic-Indic three
        {"_", false, false, false, false},     {" ", false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::isLowercase(c.character), c.lower) << c.character;
        EXPECT_EQ(text::isUppercase(c.character), c.upper) << c.character;
        EXPECT_EQ(text::isNumber(c.character), c.number) << c.character;
        EXPECT_EQ(text::isLetter(c.character), c.letter) << c.character;
    }
}

TEST(TextWhitespace, TheTwoClasses) {
    struct Case {
        char32_t cp;
        bool space, spaceOrNewline;
    };
    const Case cases[] = {
        {U' ', true, true},     {U'\t', true, true},    {0x00A0, true, true},   {0x2003, true, true},
        {0x3000, true, true},   {0x202F, true, true},   {U'\n', false, true},   {U'\r', false, true},
        {0x000B, false, true},  {0x000C, false, true},  {0x0085, false, true},  {0x2028, false, true},
        {0x2029, false, true},  {0x200B, false, false}, {0xFEFF, false, false}, {U'a', false, false},
        {0x180E, false, false}, // no longer a space separator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::isWhitespace(c.cp), c.space) << std::hex << static_cast<unsigned>(c.cp);
        EXPECT_EQ(text::isWhitespaceOrNewline(c.cp), c.spaceOrNewline) << std::hex << static_cast<unsigned>(c.cp);
    }
}

TEST(TextWhitespace, Trimming) {
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\u3000 \r\nQUJD\n\t"), "QUJD");
    EXPECT_EQ(text::trimWhitespaceAndNewlines("  a b \u2028"), "a b");
    EXPECT_EQ(text::trimWhitespaceAndNewlines(" \n\u00A0"), "");
    EXPECT_EQ(text::trimWhitespace("\texample.com \n"), "example.com \n");
    EXPECT_EQ(text::trimWhitespace("\nexample.com"), "\nexample.com");
    EXPECT_EQ(text::trimWhitespace("\u00A0x\u2003"), "x");
    EXPECT_EQ(text::trimWhitespace(eAcute + " "), eAcute);
    EXPECT_EQ(text::trimWhitespace(""), "");
    // An ill-formed byte is not white space and is kept.
    EXPECT_EQ(text::trimWhitespace(" \xFF "), "\xFF");
}

TEST(TextCodePoints, Alphanumerics) {
    for (char32_t cp : {U'a', U'Z', U'0', char32_t(0x00E9), char32_t(0x0663), char32_t(0x0301), char32_t(0x4E2D)})
        EXPECT_TRUE(text::isAlphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
    for (char32_t cp : {U' ', U'-', U'.', U'_', U'~', U'/', char32_t(0x00A0), char32_t(0x1F600)})
        EXPECT_FALSE(text::isAlphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(TextNumbers, ParsesSigned64BitDecimals) {
    struct Case {
        std::string in;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"1", 1},
        {"01", 1},
        {"+2", 2},
        {"-0", 0},
        {"-17", -17},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x1", std::nullopt},
        {"\u0663", std::nullopt}, // a digit, but not an ASCII one
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::parseInt64(c.in), c.value) << "'" << c.in << "'";
}
