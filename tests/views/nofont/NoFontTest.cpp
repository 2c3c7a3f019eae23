// Without the icon font every glyph view (badges, product logos, vault glyphs) draws the globe in its colour.

#include <QPainter>

#include "autofill/views/EntryIconView.h"
#include "autofill/views/SystemSymbol.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranFont.h"
#include "autofill/views/VelloranGlyphView.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views {
namespace {

// An empty resources folder, chosen before the application (and the font) is set up.
const keel::test::TempDir& emptyResources() {
    static const keel::test::TempDir dir;
    return dir;
}
[[maybe_unused]] const bool resourcesSet = [] {
    ::setenv("VELLORAN_RESOURCES_DIR", emptyResources().path().c_str(), 1);
    return true;
}();

class NoFont : public test::ViewTest {};

QImage globe(int side, QColor color) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSymbol(painter, Symbol::globe, QRectF(0, 0, side, side), color);
    return image;
}

TEST_F(NoFont, GlyphViewsDrawTheGlobe) {
    ASSERT_FALSE(VelloranFont::isAvailable());
    VelloranGlyphView glyph(VelloranCodepoint::logoZorvex, 18, QColor(237, 31, 36));
    EXPECT_FALSE(glyph.showsFontGlyph());
    QImage drawn(18, 18, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    glyph.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(drawn, globe(18, QColor(237, 31, 36)));
}

TEST_F(NoFont, BadgesKeepTheirTintedDisc) {
    AutofillRecord passkey;
    passkey.type = 26;
    passkey.subtype = 66;
    EntryIconView badge(passkey, 24);
    const QImage picture = test::savePicture(badge, "badge-without-font");
    // The disc's edge keeps the credential tint at 20 % over the transparent background.
    const QColor edge = picture.pixelColor(picture.width() / 2, 2);
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_GT(edge.red(), edge.blue());
}

} // namespace
} // namespace keelfill::views
