// The icon font: the builder's output (read back with fontTools) and the committed font against the code points
// the views draw.

#include <QRawFont>
#include <set>
#include <sstream>

#include "autofill/views/CustomIconCodepoints.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranFont.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views {
namespace {

namespace fs = std::filesystem;
using keel::test::runProcess;

// Checks the icon font two ways: the Python builder script is run and its output read back through
// fontTools, and the committed font is loaded with QRawFont. Both are compared with the set of
// code points the views can draw, the named ones plus the custom icon table. Builder tests are
// skipped when python3, fontTools or the Font Awesome files are absent. The interpreter path is
// fixed, so these checks do not use a python3 found elsewhere on PATH.
const fs::path python = "/usr/bin/python3";

// The font file kept in the source tree, which the views load at run time.
fs::path committedFont() {
    return keel::test::sourceDir() / "autofill" / "views" / "resources" / "VelloranIcons.ttf";
}

std::vector<std::int64_t> namedCodepoints() {
    namespace cp = VelloranCodepoint;
    return {cp::credentialsBold,
            cp::entryInformationWeb,
            cp::entryInformationCreditCard,
            cp::entryInformationBank,
            cp::entryInformationAccount,
            cp::entryOtp,
            cp::entryPasswordList,
            cp::apiKey,
            cp::entryCertificate,
            cp::entryPasskeyFido,
            cp::logoCorvel,
            cp::logoZorvex,
            cp::vault,
            cp::mail,
            cp::noDataEntryBold,
            cp::passwordGenerator};
}

// Every code point the views may draw: the named ones and the custom icon table.
std::set<std::int64_t> drawnCodepoints() {
    // A set, so a code point that is both named and in the custom table counts once.
    std::set<std::int64_t> all;
    for (const auto c : namedCodepoints())
        all.insert(c);
    for (const auto& [name, c] : CustomIconCodepoints::pairs())
        all.insert(c);
    return all;
}

bool haveFontTools() {
    if (!fs::exists(python))
        return false;
    // fontTools is usable only if importing it exits with code 0.
    return runProcess({python.string(), "-c", "import fontTools.ttLib"}).exitCode == 0;
}

// The family name and the code points of a font file, as fontTools reads them: "family\nE950\n...".
std::string fontToolsView(const fs::path& font) {
    // The inline script prints the family name (name record 1), then each mapped code point in
    // ascending order as hex with at least four digits, one per line.
    const auto result = runProcess({python.string(), "-c",
                                    "import sys\n"
                                    "from fontTools.ttLib import TTFont\n"
                                    "f = TTFont(sys.argv[1])\n"
                                    "print(f['name'].getDebugName(1))\n"
                                    "for c in sorted(f.getBestCmap()): print('%04X' % c)\n",
                                    font.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// The first line is taken as the family name and each later non-empty line is parsed as hex, so
// "E950" becomes 59728.
std::set<std::int64_t> codepointsOf(const std::string& view, std::string* family) {
    std::istringstream lines(view);
    std::string line;
    std::getline(lines, *family);
    std::set<std::int64_t> codepoints;
    // Empty lines, such as after the final newline, are skipped.
    while (std::getline(lines, line))
        if (!line.empty())
            codepoints.insert(std::stoll(line, nullptr, 16));
    return codepoints;
}

TEST(IconFontBuilder, MapsEveryCodepointOfTheMapUnderOurFamilyName) {
    const fs::path source = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";
    if (!haveFontTools() || !fs::exists(source))
        GTEST_SKIP() << "needs /usr/bin/python3 with fontTools and fonts-font-awesome (scripts/setup installs them)";
    keel::test::TempDir dir;
    const fs::path out = dir / "VelloranIcons.ttf";
    // The builder writes into a temporary directory, so the committed font is left untouched.
    const auto built =
        runProcess({python.string(), (keel::test::sourceDir() / "tools" / "icon-font" / "build_icon_font.py").string(),
                    "--out", out.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    std::string family;
    const auto codepoints = codepointsOf(fontToolsView(out), &family);
    EXPECT_EQ(family, "velloran-icons");
    // Exactly what the views draw: nothing of Font Awesome's own code points is left.
    EXPECT_EQ(codepoints, drawnCodepoints());

    // The committed font maps the same code points under the same name.
    std::string committedFamily;
    // The committed font must map exactly the same code points as a fresh build.
    EXPECT_EQ(codepointsOf(fontToolsView(committedFont()), &committedFamily), codepoints)
        << "rebuild it: /usr/bin/python3 tools/icon-font/build_icon_font.py";
    EXPECT_EQ(committedFamily, family);
}

TEST(IconFontBuilder, RefusesAMapNamingAnUnknownIcon) {
    if (!haveFontTools() || !fs::exists("/usr/share/fonts-font-awesome/css/font-awesome.css"))
        GTEST_SKIP() << "needs /usr/bin/python3 with fontTools and fonts-font-awesome";
    keel::test::TempDir dir;
    // The second map line names an icon that does not exist.
    keel::test::writeFile(dir / "bad.map", "E950 credentialsBold key\nE951 other no-such-icon\n");
    const auto built =
        runProcess({python.string(), (keel::test::sourceDir() / "tools" / "icon-font" / "build_icon_font.py").string(),
                    "--map", (dir / "bad.map").string(), "--out", (dir / "out.ttf").string()});
    // The build must fail, name the unknown icon on stderr, and leave no output file.
    EXPECT_NE(built.exitCode, 0);
    EXPECT_NE(built.err.find("no-such-icon"), std::string::npos) << built.err;
    EXPECT_FALSE(fs::exists(dir / "out.ttf"));
}

class CommittedFont : public test::ViewTest {};

TEST_F(CommittedFont, HasAGlyphForEveryCodepointTheViewsDraw) {
    // Loaded at 24 px straight from the file, so this checks the committed font itself.
    const QRawFont font(QString::fromStdString(committedFont().string()), 24);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), VelloranFont::familyName);
    for (const auto c : drawnCodepoints())
        EXPECT_TRUE(font.supportsCharacter(static_cast<char32_t>(c))) << std::hex << c;
    EXPECT_TRUE(VelloranFont::isAvailable());
}

} // namespace
} // namespace keelfill::views
