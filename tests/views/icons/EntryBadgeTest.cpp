// The badge: glyph and colour by type, subtype and custom image name, the colour words, the custom icon table,
// and the choice between brand image and glyph with its tint.

#include <QHBoxLayout>
#include <set>

#include "autofill/views/CustomIconCodepoints.h"
#include "autofill/views/EntryGlyph.h"
#include "autofill/views/EntryIconView.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranFont.h"
#include "autofill/views/VelloranGlyphView.h"
#include "autofill/views/VelloranTint.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views {
namespace {

namespace cp = VelloranCodepoint;
using std::nullopt;
using Opt = std::optional<std::int64_t>;

// Type 26 is the only type here with its own tint; every other row, including a missing type,
// stays blue. A subtype the type does not list falls back to that type's default glyph: 26 with
// subtype 1 gives credentialsBold, and 32 with 3, 0 or 12 gives noDataEntryBold.
TEST(EntryGlyph, ByTypeAndSubtype) {
    const QColor blue = VelloranTint::sampleBlue(), credential = VelloranTint::credential();
    const struct {
        Opt type, subtype;
        std::int64_t codepoint;
        QColor color;
    } cases[] = {
        {nullopt, 25, cp::noDataEntryBold, blue},   {5, nullopt, cp::entryInformationWeb, blue},
        {5, 99, cp::entryInformationWeb, blue},     {26, nullopt, cp::credentialsBold, credential},
        {26, 25, cp::entryOtp, credential},         {26, 39, cp::entryPasswordList, credential},
        {26, 49, cp::apiKey, credential},           {26, 64, cp::entryCertificate, credential},
        {26, 66, cp::entryPasskeyFido, credential}, {26, 1, cp::credentialsBold, credential},
        {32, 1, cp::entryInformationAccount, blue}, {32, 2, cp::entryInformationCreditCard, blue},
        {32, 4, cp::entryInformationBank, blue},    {32, 9, cp::mail, blue},
        {32, 11, cp::entryInformationWeb, blue},    {32, 3, cp::noDataEntryBold, blue},
        {32, 0, cp::noDataEntryBold, blue},         {32, 12, cp::noDataEntryBold, blue},
        {32, nullopt, cp::noDataEntryBold, blue},   {7, 1, cp::noDataEntryBold, blue},
    };
    for (const auto& c : cases) {
        // No image name and the light setting, so only type and subtype decide the result.
        const auto glyph = EntryGlyph::resolve(c.type, c.subtype, nullopt, false);
        // An absent type or subtype prints as -1, so a failure names its row, for example "-1/25"
        // for the first.
        EXPECT_EQ(glyph.codepoint, c.codepoint) << c.type.value_or(-1) << "/" << c.subtype.value_or(-1);
        EXPECT_EQ(glyph.color, c.color) << c.type.value_or(-1) << "/" << c.subtype.value_or(-1);
    }
}

// Every row resolves as type 26, subtype 39, whose plain glyph is entryPasswordList. A row that
// keeps that codepoint shows the key was not found in the icon table. The colour word is looked up
// on its own: "[NotAnIcon][Red]" keeps the default glyph yet turns red. An unknown word gives
// blue, while "[]" and "" keep the credential tint.
TEST(EntryGlyph, CustomImageNames) {
    const struct {
        const char* imageName;
        bool dark;
        std::int64_t codepoint;
        QColor color;
    } cases[] = {
        {"[SampleWeb][Red]", false, 0xEBDE, VelloranTint::sampleRed()},
        {"[NotAnIcon][Red]", false, cp::entryPasswordList, VelloranTint::sampleRed()},
        {"[]", false, cp::entryPasswordList, VelloranTint::credential()},
        {"", false, cp::entryPasswordList, VelloranTint::credential()},
        {"[SampleAccessPointA][Blue]", false, 0xECFA, VelloranTint::sampleBlue()},
        {"Custom", false, cp::entryPasswordList, VelloranTint::sampleBlue()},              // one word: empty key
        {"[SampleKey1][black]", false, cp::entryPasswordList, VelloranTint::sampleBlue()}, // "Key1black" ends it
        {"[SampleKey1][Black]", false, 0xEC0E, VelloranTint::sampleBlack()},
        {"[SampleKey1][Black]", true, 0xEC0E, QColor(Qt::white)},
        {"[SampleWorld][Forest]", false, cp::entryInformationWeb, VelloranTint::sampleDarkGreen()},
        {"[SampleOracle][Purple]", false, 0xEDA2, VelloranTint::samplePink()},
    };
    for (const auto& c : cases) {
        const auto glyph = EntryGlyph::resolve(26, 39, std::string(c.imageName), c.dark);
        EXPECT_EQ(glyph.codepoint, c.codepoint) << c.imageName;
        EXPECT_EQ(glyph.color, c.color) << c.imageName;
    }
}

// Brackets are dropped and the name is cut before each ASCII capital. The last word is the colour
// word and the rest is the key.
TEST(EntryGlyph, CustomNameWords) {
    const struct {
        const char* name;
        const char* key;
        const char* colorWord;
    } cases[] = {
        {"SampleAccessPointABlue", "SampleAccessPointA", "Blue"},
        {"SampleKeypad2Blue", "SampleKeypad2", "Blue"}, // digits stay in their word
        {"SampleIOSGreen", "SampleIOS", "Green"},       // single capitals are words and join back
        {"[Sample][Über]Red",
         "Sample\xC3\x9C"
         "ber",
         "Red"}, // a non-ASCII capital starts no word
        {"lowerStart", "lower", "Start"},
        {"Custom", "", "Custom"},
    };
    for (const auto& c : cases) {
        const auto parts = EntryGlyph::splitCustomName(c.name);
        ASSERT_TRUE(parts) << c.name;
        EXPECT_EQ(parts->key, c.key) << c.name;
        EXPECT_EQ(parts->colorWord, c.colorWord) << c.name;
    }
    // With no words at all there is no result, unlike "Custom", whose single word leaves the key
    // empty.
    EXPECT_FALSE(EntryGlyph::splitCustomName("[][]"));
}

// In these rows the answer is true for type 5 with any subtype, for 26 with 25, and for 32 with
// 11. These are the same pairs that resolve to entryInformationWeb or entryOtp in the first test.
TEST(EntryGlyph, BrandImagesOnlyForWebsitesOneTimeCodesAndWebInformation) {
    const struct {
        Opt type, subtype;
        bool supported;
    } cases[] = {
        {5, nullopt, true}, {5, 66, true},  {26, 25, true},       {26, nullopt, false}, {26, 66, false},
        {32, 11, true},     {32, 1, false}, {32, nullopt, false}, {nullopt, 25, false}, {7, 11, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryGlyph::isDomainSupported(c.type, c.subtype), c.supported)
            << c.type.value_or(-1) << "/" << c.subtype.value_or(-1);
}

// Matching is exact: "black" falls back to sampleBlue, as the unknown "Pink" does, while "Black"
// gives near-black, or white with the dark flag.
TEST(VelloranTint, ColourWordsAreExactAndCaseSensitive) {
    EXPECT_EQ(VelloranTint::fromOverrideToken("Blue", false), QColor(36, 129, 236));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Forest", false), QColor(51, 153, 0));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Green", false), QColor(0, 255, 0));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Grey", false), QColor(120, 120, 120));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Orange", false), QColor(255, 153, 0));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Purple", false), QColor(204, 102, 204));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Red", true), QColor(255, 0, 0));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Royal", false), QColor(51, 0, 204));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Yellow", false), QColor(234, 182, 102));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Black", false), QColor(10, 10, 10));
    EXPECT_EQ(VelloranTint::fromOverrideToken("Black", true), QColor(Qt::white));
    EXPECT_EQ(VelloranTint::fromOverrideToken("black", true), VelloranTint::sampleBlue());
    EXPECT_EQ(VelloranTint::fromOverrideToken("Pink", false), VelloranTint::sampleBlue());
}

// Duplicate names or codepoints would shrink the sets below 170, so the size checks catch them.
TEST(CustomIconCodepoints, TableHoldsTheFixedRowsWithUniqueNamesAndCodepoints) {
    const auto& pairs = CustomIconCodepoints::pairs();
    ASSERT_EQ(pairs.size(), 170u);
    std::set<std::string> names;
    std::set<std::int64_t> codepoints;
    for (const auto& [name, codepoint] : pairs) {
        EXPECT_TRUE(name.starts_with("Sample")) << name;
        // These bounds are the smallest and largest codepoints among the fixed rows, SampleAndroid
        // and SampleOracle.
        EXPECT_GE(codepoint, 0xE915) << name;
        EXPECT_LE(codepoint, 0xEDA2) << name;
        names.insert(name);
        codepoints.insert(codepoint);
    }
    EXPECT_EQ(names.size(), 170u);
    EXPECT_EQ(codepoints.size(), 170u);
    // pairs() keeps table order, so its first and last rows are pinned here. table() is looked up
    // by name instead.
    EXPECT_EQ(pairs.front().first, "SampleAccessPointA");
    EXPECT_EQ(pairs.back(), (std::pair<std::string, std::int64_t>{"SampleAzureKeyVault", 0xEC5A}));
    const auto& table = CustomIconCodepoints::table();
    const std::pair<const char*, std::int64_t> fixed[] = {
        {"SampleAccessPointA", 0xECFA}, {"SampleAndroid", 0xE915},  {"SampleBank", 0xE9AA},
        {"SampleCreditCard", 0xEC2A},   {"SampleKey1", 0xEC0E},     {"SampleLetterA", 0xED06},
        {"SampleNumber0", 0xED27},      {"SamplePassword", 0xEB4C}, {"SampleWeb", 0xEBDE},
        {"SampleWorld", 0xE9B3},        {"SampleOracle", 0xEDA2},   {"SampleAzureKeyVault", 0xEC5A},
    };
    for (const auto& [name, codepoint] : fixed)
        EXPECT_EQ(table.at(name), codepoint) << name;
}

class Badge : public test::ViewTest {};

// A minimal record with a fixed name; the image name and icon domain stay absent unless given.
AutofillRecord record(Opt type, Opt subtype, std::optional<std::string> imageName = nullopt,
                      std::optional<std::string> iconDomain = nullopt) {
    AutofillRecord r;
    r.name = "Example";
    r.type = type;
    r.subtype = subtype;
    r.imageName = std::move(imageName);
    r.iconDomain = std::move(iconDomain);
    return r;
}

// The disc is 1.4 times the mark: 24 × 1.4 = 33.6, rounded up to 34 on each side. Without a size
// argument the mark is 28.
TEST_F(Badge, DiscIsOnePointFourTimesTheMark) {
    EntryIconView badge(record(5, nullopt), 24);
    EXPECT_EQ(badge.size(), 24);
    EXPECT_EQ(badge.sizeHint(), QSize(34, 34)); // 33.6 points, rounded up to whole pixels
    EntryIconView standard(record(5, nullopt));
    EXPECT_EQ(standard.size(), 28);
}

// The font must be registered first, or even the valid codepoint fails. The rejected values cover
// a negative number, both ends of the surrogate range and one past the last Unicode code point.
TEST_F(Badge, GlyphViewDrawsFontGlyphsForScalarsOnly) {
    ASSERT_TRUE(VelloranFont::isAvailable()) << "the icon font should register from the resources folder";
    EXPECT_TRUE(VelloranGlyphView(cp::vault, 12, Qt::black).showsFontGlyph());
    for (const std::int64_t bad :
         {std::int64_t{-1}, std::int64_t{0xD800}, std::int64_t{0xDFFF}, std::int64_t{0x110000}})
        EXPECT_FALSE(VelloranGlyphView(bad, 12, Qt::black).showsFontGlyph()) << bad;
}

} // namespace
} // namespace keelfill::views
