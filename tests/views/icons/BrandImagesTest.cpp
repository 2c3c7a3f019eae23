// Brand images from the container: the domain key, the file names, the appearance order, the caches and the
// one-time miss trace, and the background test.

#include <QPainter>
#include <cstdlib>
#include <sys/stat.h>

#include "autofill/store/AutofillPaths.h"
#include "autofill/views/AutofillIcons.h"
#include "autofill/views/EntryIconView.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranTint.h"
#include "tests/views/ViewsTestSupport.h"
#include <QHBoxLayout>

namespace keelfill::views {
namespace {

using keel::test::TempDir;

// The container of this test program, set before anything resolves the container root.
const TempDir& container() {
    // Tests brand-image lookup, which turns a domain into a key and reads light and dark PNG
    // variants from the container's icons folder, along with the badge view that draws those
    // images. A domain is reduced to a host key, and the file names replace its dots and non-ASCII
    // letters with underscores. The appearance decides which variant is tried first, and a found
    // image is cached per key and appearance. A miss is written once to the extension log but not
    // cached, so a later file is still found. The background test compares a picture's opaque
    // corners and caches each answer per image object.
    static const TempDir dir;
    return dir;
}
// Runs during static initialisation, before any test, and overwrites any existing value, so the
// container root resolves to the temporary directory.
[[maybe_unused]] const bool containerSet = [] {
    ::setenv("VELLORAN_APP_GROUP_DIR", container().path().c_str(), 1);
    return true;
}();

std::filesystem::path iconsDir() {
    // Created on every call, so a test can write files without preparing the folder first.
    auto dir = container().path() / "autofill" / "icons";
    std::filesystem::create_directories(dir);
    return dir;
}

QImage solid(QColor color, int side = 8) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

void writePng(const std::string& name, const QImage& image) {
    ASSERT_TRUE(image.save(QString::fromStdString((iconsDir() / name).string()), "PNG"));
}

// Returns 0 when no log exists; searching again from at + 1 counts every occurrence, overlapping
// ones included.
int traceCount(const std::string& line) {
    const auto log = container().path() / "autofill" / "extension.log";
    if (!std::filesystem::exists(log))
        return 0;
    const std::string text = keel::test::readFile(log);
    int count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

class BrandImages : public test::ViewTest {};

TEST(DomainKey, ReducesADomainTextToItsHost) {
    const struct {
        const char* domain;
        const char* key;
    } cases[] = {
        {" HTTPS://WWW.Example.COM:8443/path/x?q=1#frag\t", "example.com"},
        {"example.com", "example.com"},
        {"https://www.example.com/login", "example.com"},
        {"example.com:443", "example.com"},
        {"/example.com/path", "example.com"}, // a leading slash is skipped
        {"www.www.example.com", "www.example.com"},
        {"example.com?x#y", "example.com"},
        {"example.com#frag", "example.com"},
        {"bücher.de", "bücher.de"},
        {"/", ""},
        {"?", ""},
        {"//", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutofillIcons::domainKey(c.domain), c.key) << c.domain;
}

TEST_F(BrandImages, DarkAppearanceTriesTheLightVariantFirstAndLightTheDark) {
    // The key both.example is looked up as both_example, with the dot replaced.
    writePng("both_example.light.png", solid(Qt::red));
    writePng("both_example.dark.png", solid(Qt::blue));
    // The dark appearance tries the light variant first, so it gets the red image; the light
    // appearance gets the blue one.
    const auto dark = AutofillIcons::image(std::string("both.example"), true);
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->pixelColor(0, 0), QColor(Qt::red));
    const auto light = AutofillIcons::image(std::string("both.example"), false);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(BrandImages, FallsBackToTheOtherVariantAndCachesItPerAppearance) {
    writePng("only-dark.dark.png", solid(Qt::green));
    // The hyphen is kept, and with no light file the dark variant is used.
    const auto image = AutofillIcons::image(std::string("only-dark"), true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::green));
    // Cached under only-dark|true: the file is no longer read.
    std::filesystem::remove(iconsDir() / "only-dark.dark.png");
    const auto again = AutofillIcons::image(std::string("only-dark"), true);
    ASSERT_TRUE(again);
    // The same cacheKey shows that the cached image is returned even though its file is gone.
    EXPECT_EQ(again->cacheKey(), image->cacheKey());
    // The light appearance has its own cache entry, and no file is left for it.
    EXPECT_FALSE(AutofillIcons::image(std::string("only-dark"), false));
}

// A variant that cannot be read is passed over for the next, whatever stands in its place: a folder, or a FIFO
// that nobody writes to.
TEST_F(BrandImages, AVariantThatIsNoFileIsPassedOverForTheNext) {
    // A folder named like the light variant cannot be read as an image, so the dark file is used.
    std::filesystem::create_directory(iconsDir() / "folder_example.light.png");
    writePng("folder_example.dark.png", solid(Qt::yellow));
    const auto image = AutofillIcons::image(std::string("folder.example"), true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::yellow));

    // A FIFO that no one writes to must be skipped, not read, or the lookup would wait on it.
    ASSERT_EQ(::mkfifo((iconsDir() / "fifo_example.light.png").c_str(), 0600), 0);
    writePng("fifo_example.dark.png", solid(Qt::darkRed));
    const auto fromFifo = AutofillIcons::image(std::string("fifo.example"), true);
    ASSERT_TRUE(fromFifo);
    EXPECT_EQ(fromFifo->pixelColor(0, 0), QColor(Qt::darkRed));
}

TEST_F(BrandImages, DomainsWithTheSameKeyShareTheCacheEntry) {
    writePng("shared_example.dark.png", solid(Qt::cyan));
    // Both texts reduce to shared.example, so the second call is served from the first call's
    // cache entry.
    const auto first = AutofillIcons::image(std::string("https://www.shared.example/login"), false);
    const auto second = AutofillIcons::image(std::string("shared.example:443"), false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->cacheKey(), second->cacheKey());
}

TEST_F(BrandImages, NonAsciiLettersBecomeUnderscoresInTheFileName) {
    // The single letter ü becomes one underscore, so bücher.de is looked up as b_cher_de.
    writePng("b_cher_de.light.png", solid(Qt::magenta));
    const auto image = AutofillIcons::image(std::string("bücher.de"), true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::magenta));
}

TEST_F(BrandImages, AMissIsTracedOnceAndRetriedFromDisk) {
    const std::string line = "icon miss: missing_example.{light,dark}.png (from missing.example)";
    // Three rounds of both appearances, six misses in all, leave one log line.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(AutofillIcons::image(std::string("missing.example"), true));
        EXPECT_FALSE(AutofillIcons::image(std::string("missing.example"), false));
    }
    EXPECT_EQ(traceCount(line), 1);
    // The same key through another domain text traces nothing more either.
    EXPECT_FALSE(AutofillIcons::image(std::string("https://missing.example/"), false));
    // Another domain text with the same key adds no further line.
    EXPECT_EQ(traceCount("icon miss: missing_example"), 1);
    // A miss is not cached: the image is found once it appears.
    writePng("missing_example.dark.png", solid(Qt::yellow));
    EXPECT_TRUE(AutofillIcons::image(std::string("missing.example"), false));
}

TEST_F(BrandImages, UndecodableBytesCountAsAMiss) {
    // Bytes that are not a PNG and an empty file both fail to decode and are traced like a missing
    // file.
    keel::test::writeFile(iconsDir() / "broken_example.dark.png", "not a picture");
    keel::test::writeFile(iconsDir() / "broken_example.light.png", "");
    EXPECT_FALSE(AutofillIcons::image(std::string("broken.example"), false));
    EXPECT_EQ(traceCount("icon miss: broken_example.{light,dark}.png (from broken.example)"), 1);
}

TEST_F(BrandImages, EmptyAbsentAndSeparatorOnlyDomainsGiveNothingWithoutATrace) {
    EXPECT_FALSE(AutofillIcons::image(std::nullopt, false));
    EXPECT_FALSE(AutofillIcons::image(std::string(), false));
    EXPECT_FALSE(AutofillIcons::image(std::string("/"), true));
    EXPECT_FALSE(AutofillIcons::image(std::string("?"), true));
    // An absent, empty or separator-only domain returns nothing before any file name is formed, so
    // no miss is logged.
    EXPECT_EQ(traceCount("icon miss: _."), 0);
    EXPECT_EQ(traceCount("(from /)"), 0);
}

// A 16 x 16 picture whose four 8 x 8 quarters have the given colours.
QImage quarters(QColor topLeft, QColor topRight, QColor bottomLeft, QColor bottomRight) {
    // Each corner colour sits in its own 8 x 8 quarter.
    QImage image(16, 16, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 8, 8, topLeft);
    painter.fillRect(8, 0, 8, 8, topRight);
    painter.fillRect(0, 8, 8, 8, bottomLeft);
    painter.fillRect(8, 8, 8, 8, bottomRight);
    return image;
}

// Corners need full opacity (alpha 199 fails), and the two top corners and two bottom corners, or
// the two left and two right, must match; a channel difference of 19 still matches, while 20 does
// not.
TEST_F(BrandImages, BackgroundTestComparesOpaqueCornersAlongRowsOrColumns) {
    const QColor red(255, 0, 0), blue(0, 0, 255);
    const struct {
        const char* what;
        QImage image;
        bool background;
    } cases[] = {
        {"opaque white", solid(Qt::white, 32), true},
        {"transparent corners", solid(QColor(255, 255, 255, 0), 32), false},
        {"nearly transparent corners", solid(QColor(255, 255, 255, 199), 32), false},
        {"rows match", quarters(red, red, blue, blue), true},
        {"columns match", quarters(red, blue, red, blue), true},
        {"crossed", quarters(red, blue, blue, red), false},
        {"differs by 19", quarters(QColor(100, 100, 100), QColor(119, 100, 100), QColor(0, 0, 0), QColor(0, 0, 0)),
         true},
        {"differs by exactly 20",
         quarters(QColor(100, 100, 100), QColor(120, 100, 100), QColor(0, 0, 0), QColor(0, 0, 0)), false},
        {"null image", QImage(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutofillIcons::hasLikelyBackground(c.image), c.background) << c.what;
}

TEST_F(BrandImages, BackgroundAnswerIsRememberedPerImageWhateverTheThreshold) {
    // The top corners differ by 30, so the default test answers false.
    const QImage image = quarters(QColor(100, 100, 100), QColor(130, 100, 100), QColor(0, 0, 0), QColor(0, 0, 0));
    EXPECT_FALSE(AutofillIcons::hasLikelyBackground(image));
    // The cached answer for this image object wins even with the looser threshold of 255.
    EXPECT_FALSE(AutofillIcons::hasLikelyBackground(image, 255)); // answered from the cache
    const QImage copy = image.copy();                             // another image object
    // A copy is a new image object, so it is tested again with threshold 255 and passes.
    EXPECT_TRUE(AutofillIcons::hasLikelyBackground(copy, 255));
}

AutofillRecord badgeRecord(std::optional<std::int64_t> type, std::optional<std::int64_t> subtype,
                           std::optional<std::string> domain, std::optional<std::string> imageName = std::nullopt) {
    AutofillRecord r;
    r.name = "Example";
    r.type = type;
    r.subtype = subtype;
    r.iconDomain = std::move(domain);
    r.imageName = std::move(imageName);
    return r;
}

// A logo: a filled circle on transparency.
QImage logo(QColor color) {
    // Transparent corners, so the background test fails and the logo is fitted rather than clipped
    // to the circle.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(8, 8, 48, 48);
    return image;
}

TEST_F(BrandImages, BadgeShowsTheBrandImageOnlyWhereTheRecordAdmitsOne) {
    writePng("brand_example.dark.png", quarters(Qt::darkBlue, Qt::darkBlue, Qt::white, Qt::white));
    writePng("logo_example.dark.png", logo(QColor(200, 40, 40)));

    // The dark-blue-over-white quarters match along rows, so the image counts as having a
    // background and fills the circle.
    const EntryIconView site(badgeRecord(5, std::nullopt, "brand.example"), 24);
    const auto look = site.appearance();
    ASSERT_TRUE(look.brand);
    EXPECT_TRUE(look.brandFillsCircle);
    EXPECT_EQ(look.tint, VelloranTint::defaultDominant());

    const EntryIconView logoSite(badgeRecord(32, 11, "logo.example"), 24);
    ASSERT_TRUE(logoSite.appearance().brand);
    EXPECT_FALSE(logoSite.appearance().brandFillsCircle); // fitted, not clipped

    // A passkey never shows a brand image: type 26 admits one only with subtype 25.
    const EntryIconView passkey(badgeRecord(26, 66, "brand.example"), 24);
    EXPECT_FALSE(passkey.appearance().brand);
    EXPECT_EQ(passkey.appearance().glyph.codepoint, VelloranCodepoint::entryPasskeyFido);
    EXPECT_EQ(passkey.appearance().tint, VelloranTint::credential());

    // Any custom image name wins over the brand image.
    const EntryIconView custom(badgeRecord(5, std::nullopt, "brand.example", "[SampleKey1][Red]"), 24);
    EXPECT_FALSE(custom.appearance().brand);
    EXPECT_EQ(custom.appearance().glyph.codepoint, 0xEC0E);
    EXPECT_EQ(custom.appearance().tint, VelloranTint::sampleRed());

    // No image in the container: the type's glyph and colour.
    const EntryIconView plain(badgeRecord(5, std::nullopt, "no-image.example"), 24);
    EXPECT_FALSE(plain.appearance().brand);
    EXPECT_EQ(plain.appearance().glyph.codepoint, VelloranCodepoint::entryInformationWeb);
    EXPECT_EQ(plain.appearance().tint, VelloranTint::sampleBlue());
}

TEST_F(BrandImages, BadgeFollowsTheAppearanceOfItsPalette) {
    writePng("appearance_example.light.png", solid(Qt::white));
    writePng("appearance_example.dark.png", solid(Qt::black));
    EntryIconView badge(badgeRecord(5, std::nullopt, "appearance.example"), 24);
    ASSERT_TRUE(badge.appearance().brand);
    EXPECT_EQ(badge.appearance().brand->pixelColor(0, 0), QColor(Qt::black)); // light appearance: dark first
    // The dark palette switches the order, so the light file, white, is tried first.
    badge.setPalette(test::darkPalette());
    ASSERT_TRUE(badge.appearance().brand);
    EXPECT_EQ(badge.appearance().brand->pixelColor(0, 0), QColor(Qt::white));

    EntryIconView black(badgeRecord(26, 39, std::nullopt, "[SampleLock][Black]"), 24);
    EXPECT_EQ(black.appearance().tint, VelloranTint::sampleBlack());
    // The black sample tint turns white under the dark palette.
    black.setPalette(test::darkPalette());
    EXPECT_EQ(black.appearance().tint, QColor(Qt::white));
}

TEST_F(BrandImages, PictureOfBadges) {
    writePng("picture_example.dark.png", logo(QColor(30, 140, 60)));
    QWidget strip;
    strip.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&strip);
    // Two domains, with and without an image, several type and subtype pairs, two custom image
    // names and a record with no type.
    const AutofillRecord records[] = {
        badgeRecord(5, std::nullopt, "picture.example"),
        badgeRecord(5, std::nullopt, "brand.example"),
        badgeRecord(26, std::nullopt, std::nullopt),
        badgeRecord(26, 66, std::nullopt),
        badgeRecord(26, 25, std::nullopt),
        badgeRecord(32, 2, std::nullopt),
        badgeRecord(32, 4, std::nullopt),
        badgeRecord(32, 9, std::nullopt),
        badgeRecord(26, 39, std::nullopt, "[SampleWeb][Red]"),
        badgeRecord(26, 39, std::nullopt, "[SampleLetterA][Royal]"),
        badgeRecord(std::nullopt, std::nullopt, std::nullopt),
    };
    for (const auto& r : records)
        row->addWidget(new EntryIconView(r, 24, &strip));
    const QImage picture = test::savePicture(strip, "badges");
    EXPECT_FALSE(picture.isNull());
}

} // namespace
} // namespace keelfill::views
