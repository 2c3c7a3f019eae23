/*
 * Tests PasswordGenerator. generate builds a password from a Template of class switches, minimums,
 * custom characters, exclusions and regrouping. scored rates a string by estimated bits, and
 * generatePassphrase joins words from a list. words loads word lists from the directory named by
 * an environment variable. count walks passwords character by character through text::characters
 * and classifies each against the generator's own class strings, so the expectations follow any
 * change to those sets.
 */
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "autofill/provider/PasswordGenerator.h"
#include "autofill/support/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace keelfill;
using PasswordGenerator::Template;

// total counts characters, not bytes, so a two-byte é adds one.
struct Counts {
    int lower = 0, upper = 0, digits = 0, symbols = 0, other = 0, total = 0;
};

Counts count(std::string_view password) {
    Counts c;
    for (const auto ch : text::characters(password)) {
        ++c.total;
        // The size check stops a multi-byte character from being counted in an ASCII class, so
        // such characters fall to other.
        if (PasswordGenerator::lowercaseLetters.find(ch) != std::string_view::npos && ch.size() == 1)
            ++c.lower;
        else if (PasswordGenerator::uppercaseLetters.find(ch) != std::string_view::npos && ch.size() == 1)
            ++c.upper;
        else if (PasswordGenerator::digits.find(ch) != std::string_view::npos && ch.size() == 1)
            ++c.digits;
        else if (PasswordGenerator::symbols.find(ch) != std::string_view::npos && ch.size() == 1)
            ++c.symbols;
        else
            ++c.other;
    }
    return c;
}

TEST(PasswordGenerator, TheDefaultTemplateGivesFourLowerTwoUpperAndSixDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // The default Template gives 12 characters: 4 lower, 2 upper and 6 digits, rated "Strong"
        // with score 3.
        const auto result = PasswordGenerator::generate(Template());
        const auto c = count(result.password.view());
        ASSERT_EQ(c.total, 12);
        EXPECT_EQ(c.lower, 4);
        EXPECT_EQ(c.upper, 2);
        EXPECT_EQ(c.digits, 6);
        EXPECT_EQ(result.strength, "Strong");
        EXPECT_EQ(result.score, 3);
        seen.insert(std::string(result.password.view()));
    }
    // Allowing up to five repeats in 200 keeps the test from failing on a rare coincidence.
    EXPECT_GT(seen.size(), 195u); // random, and shuffled: practically never twice the same
}

TEST(PasswordGenerator, ClassesMinimumsFillerAndExclusions) {
    const struct {
        const char* what;
        Template t;
        Counts expected; // -1: any number
    } cases[] = {
        {"length 0", Template{.length = 0}, {0, 0, 0, 0, 0, 0}},
        {"a minimum replaces the share and nothing is cut", Template{.lowercaseMinimum = 20}, {20, 2, 6, 0, 0, 28}},
        {"symbols on without a minimum add none", Template{.symbolsEnabled = true}, {4, 2, 6, 0, 0, 12}},
        {"every class off",
         Template{.lowercaseEnabled = false, .uppercaseEnabled = false, .numbersEnabled = false},
         {0, 0, 0, 0, 0, 0}},
        {"symbol minimum", Template{.symbolsEnabled = true, .symbolsMinimum = 3}, {4, 2, 6, 3, 0, 15}},
    };
    for (const auto& c : cases) {
        const auto result = PasswordGenerator::generate(c.t);
        const auto got = count(result.password.view());
        EXPECT_EQ(got.lower, c.expected.lower) << c.what;
        EXPECT_EQ(got.upper, c.expected.upper) << c.what;
        EXPECT_EQ(got.digits, c.expected.digits) << c.what;
        EXPECT_EQ(got.symbols, c.expected.symbols) << c.what;
        EXPECT_EQ(got.total, c.expected.total) << c.what;
    }
    // An empty password has an empty strength label.
    EXPECT_EQ(PasswordGenerator::generate(Template{.length = 0}).strength, "");

    for (int i = 0; i < 50; ++i) {
        // One lower-case letter by minimum, two upper-case, six digits, and three filler characters of any class.
        const auto c = count(PasswordGenerator::generate(Template{.lowercaseMinimum = 1}).password.view());
        EXPECT_EQ(c.total, 12);
        EXPECT_GE(c.lower, 1);
        EXPECT_GE(c.upper, 2);
        EXPECT_GE(c.digits, 6);
        // Upper case off: its two characters come from the filler pool of lower case, digits and symbols.
        const auto f = count(
            PasswordGenerator::generate(Template{.uppercaseEnabled = false, .symbolsEnabled = true}).password.view());
        // The total stays 12 even though a whole class is switched off.
        EXPECT_EQ(f.total, 12);
        EXPECT_EQ(f.upper, 0);
        EXPECT_EQ(f.lower + f.digits + f.symbols, 12);
        // Custom characters that are all excluded place nothing and fill nothing.
        const auto x = PasswordGenerator::generate(Template{.lowercaseEnabled = false,
                                                            .uppercaseEnabled = false,
                                                            .numbersEnabled = false,
                                                            .customEnabled = true,
                                                            .customCharacters = "xy",
                                                            .customMinimum = 4,
                                                            .excludedCharacters = "yx"});
        EXPECT_TRUE(x.password.empty());
        // Exclusions act on the filler, not on the class picks.
        const auto e = PasswordGenerator::generate(
            Template{.length = 30,
                     .lowercaseMinimum = 1,
                     .uppercaseMinimum = 1,
                     .numbersMinimum = 1,
                     .customEnabled = true,
                     .customCharacters = "\xC3\xA9",
                     .customMinimum = 2,
                     .excludedCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"});
        const auto ec = count(e.password.view());
        EXPECT_EQ(ec.total, 30);
        EXPECT_EQ(ec.lower, 1);
        EXPECT_EQ(ec.upper, 1);
        EXPECT_EQ(ec.digits + ec.other, 28); // digits and é from the filler
    }
}

// The password is reduced to a shape of class runs, l for lower, u for upper, n for digit and o
// for other, so a regrouped password yields a four-letter shape. Across 200 runs exactly four such
// shapes must appear.
TEST(PasswordGenerator, RegroupPutsEachClassInOneBlockInOneOfFourOrders) {
    std::set<std::string> orders;
    for (int i = 0; i < 200; ++i) {
        const auto password =
            PasswordGenerator::generate(Template{.symbolsEnabled = true, .symbolsMinimum = 2, .regroup = true})
                .password;
        std::string shape;
        for (const char c : password) {
            const char kind = std::islower(static_cast<unsigned char>(c))   ? 'l'
                              : std::isupper(static_cast<unsigned char>(c)) ? 'u'
                              : std::isdigit(static_cast<unsigned char>(c)) ? 'n'
                                                                            : 'o';
            // Only a change of class adds a letter, so a block of any length contributes one.
            if (shape.empty() || shape.back() != kind)
                shape.push_back(kind);
        }
        orders.insert(shape);
    }
    EXPECT_EQ(orders, (std::set<std::string>{"ulno", "nuol", "onlu", "loun"}));
}

TEST(PasswordGenerator, Scores) {
    const struct {
        const char* password;
        const char* strength;
        int score;
    } cases[] = {
        {"", "", 0},
        {"abcdef", "Weak", 1},                        // 6 * log2(26) = 28.2: "Weak" starts at 28
        {"abcde", "Very Weak", 0},                    // 23.5
        {"abcdefg", "Weak", 1},                       // 32.9
        {"abcdefgh", "Good", 2},                      // 37.6
        {"aB3!aB3!aB3!", "Strong", 3},                // 12 * log2(95)
        {"\xE6\xBC\xA2\xE5\xAD\x97", "Very Weak", 0}, // two ideographs: no class, pool 2, two bits
    };
    for (const auto& c : cases) {
        const auto result = PasswordGenerator::scored(c.password);
        EXPECT_EQ(result.strength, c.strength) << c.password;
        EXPECT_EQ(result.score, c.score) << c.password;
    }
    std::string ideographs;
    for (int i = 0; i < 128; ++i)
        ideographs += "\xE6\xBC\xA2";
    // With a pool of 2 each ideograph adds one bit, so 128 of them give exactly 128 bits.
    EXPECT_EQ(PasswordGenerator::scored(ideographs).strength, "Very Strong"); // 128 bits exactly
}

TEST(PasswordGenerator, Passphrases) {
    // Two of the three words contain multi-byte characters, to test capitalisation beyond ASCII.
    const std::vector<std::string> list{"alpha", "\xC3\xA9t\xC3\xA9",
                                        "stra\xC3\x9F"
                                        "e"};
    // An empty word list gives an empty passphrase.
    EXPECT_TRUE(PasswordGenerator::generatePassphrase(Template(), {}).password.empty());
    // A word count of 0 still yields a single word from the list, with no separator.
    const std::string one(PasswordGenerator::generatePassphrase(Template{.wordCount = 0}, list).password.view());
    EXPECT_EQ(std::count(one.begin(), one.end(), '-'), 0);
    EXPECT_NE(std::find(list.begin(), list.end(), one), list.end());

    const std::string five(
        PasswordGenerator::generatePassphrase(Template{.wordSeparator = " + "}, list).password.view());
    EXPECT_EQ(text::split(five, '+').size(), 5u);

    for (int i = 0; i < 20; ++i) {
        const auto numbered = PasswordGenerator::generatePassphrase(
            Template{.wordCount = 2, .appendNumber = true, .appendNumberFrequency = 0}, list);
        EXPECT_EQ(std::count_if(numbered.password.begin(), numbered.password.end(),
                                [](char c) { return c >= '0' && c <= '9'; }),
                  1);
        const auto capitalised =
            PasswordGenerator::generatePassphrase(Template{.wordCount = 1, .capitalizeFirstLetter = true}, list)
                .password;
        // Capitalisation changes only the first character, even when it is multi-byte (é to É),
        // and leaves ß later in the word alone.
        EXPECT_TRUE(capitalised == "Alpha" || capitalised == "\xC3\x89t\xC3\xA9" ||
                    capitalised == "Stra\xC3\x9F"
                                   "e")
            << capitalised;
    }
}

TEST(PasswordGenerator, WordListsComeFromTheBundle) {
    ::setenv("VELLORAN_RESOURCES_DIR", (keel::test::sourceDir() / "autofill" / "provider" / "resources").c_str(), 1);
    const auto english = PasswordGenerator::words(false);
    const auto french = PasswordGenerator::words(true);
    EXPECT_GT(english.size(), 300u);
    EXPECT_GT(french.size(), 300u);
    EXPECT_NE(english, french);
    for (const auto& word : english)
        EXPECT_FALSE(word.empty() || word.find_first_of(" \r\n") != std::string::npos);

    keel::test::TempDir dir;
    keel::test::writeFile(dir.path() / "password_wordlist_en.txt", "one\r\ntwo\n\nthree\nthree");
    ::setenv("VELLORAN_RESOURCES_DIR", dir.path().c_str(), 1);
    // Carriage returns are stripped and blank lines dropped, but duplicate words are kept in file
    // order.
    EXPECT_EQ(PasswordGenerator::words(false), (std::vector<std::string>{"one", "two", "three", "three"}));
    // A missing file yields an empty list rather than an error.
    EXPECT_TRUE(PasswordGenerator::words(true).empty()); // missing
    keel::test::writeFile(dir.path() / "password_wordlist_fr.txt", "ok\n\xFF\n");
    EXPECT_TRUE(PasswordGenerator::words(true).empty()); // not UTF-8
}

} // namespace
